#include "textin/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "files/errno_map.h"
#include "files/names.h"
#include "textin/field_reader.h"

namespace kestrand {

namespace {

// One text export open for reading: its handle and the field reader over it.
class InputFile final : public OpenFile, private BlockSource {
 public:
  explicit InputFile(int fd) noexcept : fd_(fd) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  FileKind kind() const noexcept override { return FileKind::Input; }

  void close() override {
    const int fd = fd_;
    fd_ = -1;
    // The handle is gone whatever close says; EINTR leaves nothing to retry.
    if (::close(fd) != 0 && errno != EINTR) {
      throw Error(error_for_errno(errno, FsAction::Close), site::kCloseAll);
    }
  }

  FieldReader& reader() noexcept { return reader_; }

 private:
  std::size_t read_block(unsigned char* into, std::size_t capacity, Site where) override {
    for (;;) {
      const ssize_t got = ::read(fd_, into, capacity);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw Error(error_for_errno(errno, FsAction::Read), where);
    }
  }

  int fd_;
  FieldReader reader_{*this};
};

// Closes a handle that has not yet been handed to an InputFile.
struct HandleGuard {
  int fd;
  ~HandleGuard() {
    if (fd >= 0) ::close(fd);
  }
};

InputFile& input_file(OpenFiles& files, int number, Site where) {
  OpenFile* file = files.find(number);
  if (file == nullptr) throw Error(err::kBadFileNameOrNumber, where);
  if (file->kind() != FileKind::Input) throw Error(err::kBadFileMode, where);
  return static_cast<InputFile&>(*file);
}

}  // namespace

void open_for_reading(OpenFiles& files, std::string_view name, int number) {
  constexpr Site where = site::kOpenForReading;
  check_file_name(name, where);
  files.check_free(number, where);  // 52 out of range, then 55 in use

  try {
    const std::string path = resolve_name(name);
    HandleGuard handle{-1};
    do {
      handle.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (handle.fd < 0 && errno == EINTR);
    if (handle.fd < 0) {
      const int reason = errno;
      throw Error(error_for_errno(reason, FsAction::OpenInput, parent_directory_missing(path)), where);
    }
    // Opening a directory for reading succeeds here; it is no text export.
    struct stat st{};
    if (::fstat(handle.fd, &st) != 0) {
      throw Error(error_for_errno(errno, FsAction::OpenInput), where);
    }
    if (S_ISDIR(st.st_mode)) throw Error(err::kPathFileAccessError, where);

    auto file = std::make_unique<InputFile>(handle.fd);
    handle.fd = -1;
    files.install(number, std::move(file));
  } catch (const std::bad_alloc&) {
    throw Error(err::kOutOfMemory, where);
  }
}

bool end_test(OpenFiles& files, int number) {
  constexpr Site where = site::kEndTest;
  return input_file(files, number, where).reader().at_end(where);
}

ByteString read_next_field(OpenFiles& files, int number) {
  constexpr Site where = site::kReadField;
  return input_file(files, number, where).reader().read_field(where);
}

}  // namespace kestrand
