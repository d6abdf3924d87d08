#include "tablefile/table_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "files/errno_map.h"
#include "files/file_handle.h"

namespace kestrand {

namespace {

// One table file open for byte access. Besides its handle it remembers what
// the system said when it refused the fuller access at open, so that an
// operation the handle does not allow fails the way that refusal maps (75,
// or 70 for a write on a read-only file system) without asking the system.
class TableFile final : public OpenFile {
 public:
  static constexpr FileKind kKind = FileKind::Table;

  TableFile(FileHandle handle, int read_refusal, int write_refusal) noexcept
      : OpenFile(std::move(handle)), read_refusal_(read_refusal), write_refusal_(write_refusal) {}

  FileKind kind() const noexcept override { return kKind; }

  int fd() const noexcept { return handle().fd(); }
  // Closes the handle without reporting: a full disk ends the open file.
  void release() noexcept { handle().release(); }
  // The errno that refused the access an operation needs, or 0.
  int read_refusal() const noexcept { return read_refusal_; }
  int write_refusal() const noexcept { return write_refusal_; }

 private:
  int read_refusal_;
  int write_refusal_;
};

// Refusals that mean "not with this access", after which a lesser access is
// asked for. A lock or sharing refusal (EAGAIN, EBUSY, ETXTBSY), a device
// fault or a missing path is final at once.
bool lesser_access_may_help(int reason) noexcept {
  return reason == EACCES || reason == EPERM || reason == EROFS || reason == EISDIR;
}

// Creates `path` empty. A file that appeared meanwhile is left alone: the
// caller opens whatever is there, and nothing is ever truncated.
void create_empty(const std::string& path, Site where) {
  FileHandle created = open_handle(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!created) {
    if (errno == EEXIST) return;
    refuse(errno, FsAction::CreateTable, path, where);
  }
  // Nothing was written through this handle, so its close has nothing to lose.
  created.release();
}

struct Granted {
  FileHandle handle;
  int read_refusal = 0;
  int write_refusal = 0;
};

// Opens `path` for reading and writing, creating it when missing, and falls
// back to writing only, then reading only, when the fuller access is refused.
Granted open_with_fallbacks(const std::string& path, Site where) {
  bool created = false;
  for (;;) {
    FileHandle handle = open_handle(path, O_RDWR);
    if (handle) return {std::move(handle), 0, 0};
    int reason = errno;

    if (reason == ENOENT && !created) {
      if (parent_directory_missing(path)) refuse(reason, FsAction::OpenTable, path, where);
      create_empty(path, where);
      created = true;
      continue;
    }
    if (!lesser_access_may_help(reason)) refuse(reason, FsAction::OpenTable, path, where);

    // Reading and writing refused: what refused it also refuses reading on a
    // write-only handle.
    const int read_refusal = reason;
    handle = open_handle(path, O_WRONLY);
    if (handle) return {std::move(handle), read_refusal, 0};
    reason = errno;

    const int write_refusal = reason;
    handle = open_handle(path, O_RDONLY);
    if (handle) return {std::move(handle), 0, write_refusal};
    refuse(errno, FsAction::OpenTable, path, where);
  }
}

void check_position_positive(std::int64_t position, Site where) {
  if (position <= 0) throw Error(err::kBadRecordNumber, where);
}

void check_position_reachable(std::int64_t position, Site where) {
  if (position > kMaxPosition) throw Error(err::kBadRecordNumber, where);
}

// Stores `size` bytes from `data` at `position` onwards: the one write path
// of Write byte and Write run. `done` counts the bytes on the file.
void store(OpenFiles& files, int number, std::int64_t position, const char* data,
           std::size_t size, Site where, std::size_t& done) {
  done = 0;
  check_position_positive(position, where);
  TableFile& file = files.get<TableFile>(number, where);
  if (size == 0) return;
  check_position_reachable(position, where);
  if (file.write_refusal() != 0) {
    throw Error(error_for_errno(file.write_refusal(), FsAction::Write), where);
  }

  // Bytes past kMaxPosition are not attempted; they fail once the bytes
  // before them are on disk, as they would one at a time.
  const auto reachable = static_cast<std::uint64_t>(kMaxPosition - position) + 1;
  const std::size_t count = size < reachable ? size : static_cast<std::size_t>(reachable);
  const auto offset = static_cast<off_t>(position - 1);

  while (done < count) {
    const ssize_t wrote = ::pwrite(file.fd(), data + done, count - done,
                                   offset + static_cast<off_t>(done));
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);  // a short write: the rest is retried
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    // A write that takes no byte without a reason has found no room.
    const int reason = wrote == 0 ? ENOSPC : errno;
    const int number_raised = error_for_errno(reason, FsAction::Write);
    if (number_raised == err::kDiskFull) {
      // A full disk ends the open table file before the error is raised.
      file.release();
      files.forget(number);
    }
    throw Error(number_raised, where);
  }
  if (count < size) throw Error(err::kBadRecordNumber, where);
}

}  // namespace

void open_for_byte_access(OpenFiles& files, std::string_view name, int number, Locking locking) {
  constexpr Site where = site::kOpenForByteAccess;
  files.open(name, number, where, [&files, locking, where](const std::string& path) {
    Granted granted = open_with_fallbacks(path, where);
    // A directory opens read-only; it is no table file.
    refuse_directory(granted.handle, FsAction::OpenTable, where);
    if (locking == Locking::Held) files.lock(granted.handle, granted.write_refusal == 0, where);
    return std::make_unique<TableFile>(std::move(granted.handle), granted.read_refusal,
                                       granted.write_refusal);
  });
}

int read_byte(OpenFiles& files, int number, std::int64_t position) {
  constexpr Site where = site::kReadByte;
  check_position_positive(position, where);
  TableFile& file = files.get<TableFile>(number, where);
  check_position_reachable(position, where);
  if (file.read_refusal() != 0) {
    throw Error(error_for_errno(file.read_refusal(), FsAction::Read), where);
  }

  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = ::pread(file.fd(), &byte, 1, static_cast<off_t>(position - 1));
    if (got == 1) return byte;
    if (got == 0) return 0;  // beyond the end: no byte there, nothing changed
    if (errno != EINTR) throw Error(error_for_errno(errno, FsAction::Read), where);
  }
}

void write_byte(OpenFiles& files, int number, std::int64_t position, int value) {
  constexpr Site where = site::kWriteByte;
  if (value < 0 || value > 255) throw Error(err::kIllegalFunctionCall, where);
  const char byte = static_cast<char>(static_cast<unsigned char>(value));
  std::size_t done = 0;
  store(files, number, position, &byte, 1, where, done);
}

void write_byte(OpenFiles& files, int number, std::int64_t position, std::string_view text) {
  const char byte = text.empty() ? ' ' : text.front();
  std::size_t done = 0;
  store(files, number, position, &byte, 1, site::kWriteByte, done);
}

void flush_table(OpenFiles& files, int number) {
  constexpr Site where = site::kFlush;
  const TableFile& file = files.get<TableFile>(number, where);
  while (::fdatasync(file.fd()) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL) return;  // nothing that can be flushed
    throw Error(error_for_errno(errno, FsAction::Write), where);
  }
}

void write_run(OpenFiles& files, int number, std::int64_t position, std::string_view bytes,
               std::size_t* written) {
  std::size_t done = 0;
  std::size_t& count = written != nullptr ? *written : done;
  store(files, number, position, bytes.data(), bytes.size(), site::kWriteRun, count);
}

}  // namespace kestrand
