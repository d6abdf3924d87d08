#include "textin/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "files/errno_map.h"
#include "files/file_handle.h"
#include "files/system_calls.h"
#include "textin/field_reader.h"

namespace kestrand {

namespace {

// One text export open for reading: its handle and the field reader over it.
class InputFile final : public OpenFile, private BlockSource {
 public:
  static constexpr FileKind kKind = FileKind::Input;

  explicit InputFile(FileHandle handle) noexcept : OpenFile(std::move(handle)) {}

  FileKind kind() const noexcept override { return kKind; }

  FieldReader& reader() noexcept { return reader_; }

 private:
  std::size_t read_block(unsigned char* into, std::size_t capacity, Site where) override {
    const ssize_t got = sys::read(handle().fd(), into, capacity);
    if (got < 0) throw system_error(errno, FsAction::Read, where);
    return static_cast<std::size_t>(got);
  }

  FieldReader reader_{*this};
};

}  // namespace

void open_for_reading(OpenFiles& files, std::string_view name, int number) {
  constexpr Site where = site::kOpenForReading;
  files.open(name, number, where, [where](const std::string& path) {
    constexpr FsAction action = FsAction::OpenInput;
    // A device or a socket under the name is no export, and is not opened
    // (a FIFO is: its producer writes the export into it).
    struct stat st {};
    if (sys::stat(path, st) == 0) refuse_other_kinds(st.st_mode, action, where, Takes::RegularFilesAndFifos);
    FileHandle handle = open_handle(path, O_RDONLY);
    if (!handle) refuse(errno, action, path, where);
    refuse_other_kinds(handle, action, where, Takes::RegularFilesAndFifos);
    return std::make_unique<InputFile>(std::move(handle));
  });
}

FieldReader& export_reader(OpenFiles& files, int number, Site where) {
  return files.get<InputFile>(number, where).reader();
}

}  // namespace kestrand
