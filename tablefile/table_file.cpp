#include "tablefile/table_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "files/errno_map.h"
#include "files/file_handle.h"
#include "files/system_calls.h"

namespace kestrand {

namespace {

// One table file open for byte access. Besides its handle it remembers what
// the system said when it refused the fuller access at open, so that an
// operation the handle does not allow fails the way that refusal maps (75,
// or 70 for a write on a read-only file system) without asking the system.
class TableFile final : public OpenFile {
 public:
  static constexpr FileKind kKind = FileKind::Table;

  TableFile(FileHandle handle, int read_refusal, int write_refusal, std::string path = {},
            bool created = false) noexcept
      : OpenFile(std::move(handle)),
        read_refusal_(read_refusal),
        write_refusal_(write_refusal),
        path_(std::move(path)),
        created_(created) {}

  FileKind kind() const noexcept override { return kKind; }

  int fd() const noexcept { return handle().fd(); }
  const FileHandle& handle_of() const noexcept { return handle(); }
  // Closes the handle without reporting: a full disk ends the open file.
  void close_quietly() noexcept { handle().close_quietly(); }
  // The errno that refused the access an operation needs, or 0.
  int read_refusal() const noexcept { return read_refusal_; }
  int write_refusal() const noexcept { return write_refusal_; }
  // The name it was opened by, and whether that open created it.
  const std::string& path() const noexcept { return path_; }
  bool created() const noexcept { return created_; }

 private:
  int read_refusal_;
  int write_refusal_;
  std::string path_;
  bool created_;
};

// Refusals that mean "not with this access", after which a lesser access is
// asked for. A lock or sharing refusal (EAGAIN, EBUSY, ETXTBSY), a device
// fault or a missing path is final at once.
bool lesser_access_may_help(int reason) noexcept {
  return reason == EACCES || reason == EPERM || reason == EROFS || reason == EISDIR;
}

// True when `path` is a symbolic link that leads nowhere: creating it would
// create its target, which the program never does.
bool dangling_link(const std::string& path) {
  struct stat st {};
  return sys::lstat(path, st) == 0 && S_ISLNK(st.st_mode) && sys::stat(path, st) != 0;
}

// Creates `path` empty; true when this call created it. A file that
// appeared meanwhile is left alone: the caller opens whatever is there, and
// nothing is ever truncated.
bool create_empty(const std::string& path) {
  FileHandle created = open_handle(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!created) {
    const int reason = errno;
    if (reason == EEXIST && dangling_link(path)) {
      throw Error(err::kPathFileAccessError, site::kCreateTable, Why::DanglingLink, ENOENT);
    }
    if (reason == EEXIST) return false;
    refuse(reason, FsAction::CreateTable, path, site::kCreateTable);
  }
  // Nothing was written through this handle, so its close has nothing to lose.
  created.close_quietly();
  return true;
}

struct Granted {
  FileHandle handle;
  int read_refusal = 0;
  int write_refusal = 0;
  bool created = false;  // this open created the file
};

// Opens `path` for reading and writing, creating it when missing, and falls
// back to writing only, then reading only, when the fuller access is refused.
// Anything but a regular file under the name is refused, before it is
// opened when it is there already, and after (in case it took the name
// meanwhile): no open waits, for a FIFO's other end say.
Granted open_with_fallbacks(const std::string& path, Site where) {
  constexpr FsAction action = FsAction::OpenTable;
  constexpr int flags = O_NONBLOCK;
  struct stat st {};
  if (sys::stat(path, st) == 0) refuse_other_kinds(st.st_mode, action, where, Takes::RegularFiles);
  bool created = false;
  const auto granted = [&](FileHandle handle, int read_refusal, int write_refusal) {
    refuse_other_kinds(handle, action, where, Takes::RegularFiles);
    return Granted{std::move(handle), read_refusal, write_refusal, created};
  };
  for (;;) {
    FileHandle handle = open_handle(path, O_RDWR | flags);
    if (handle) return granted(std::move(handle), 0, 0);
    int reason = errno;

    if (reason == ENOENT && !created) {
      if (parent_directory_missing(path)) refuse(reason, action, path, where);
      created = create_empty(path);
      continue;
    }
    if (!lesser_access_may_help(reason)) refuse(reason, action, path, where);

    // Reading and writing refused: what refused it also refuses reading on a
    // write-only handle.
    const int read_refusal = reason;
    handle = open_handle(path, O_WRONLY | flags);
    if (handle) return granted(std::move(handle), read_refusal, 0);
    reason = errno;

    const int write_refusal = reason;
    handle = open_handle(path, O_RDONLY | flags);
    if (handle) return granted(std::move(handle), 0, write_refusal);
    refuse(errno, action, path, where);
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
    throw system_error(file.write_refusal(), FsAction::Write, where);
  }

  // Bytes past kMaxPosition are not attempted; they fail once the bytes
  // before them are on disk, as they would one at a time.
  const auto reachable = static_cast<std::uint64_t>(kMaxPosition - position) + 1;
  const std::size_t count = size < reachable ? size : static_cast<std::size_t>(reachable);
  const auto offset = static_cast<off_t>(position - 1);

  if (!sys::pwrite_all(file.fd(), data, count, offset, done)) {
    const Error error = system_error(errno, FsAction::Write, where);
    if (error.number() == err::kDiskFull) {
      // A full disk ends the open table file before the error is raised.
      file.close_quietly();
      files.forget(number);
    }
    throw error;
  }
  if (count < size) throw Error(err::kBadRecordNumber, where);
}

// Reads `size` bytes from `position` on into `into`, 0 for those past the
// end: the one read path of Read byte and the header's read.
void load(OpenFiles& files, int number, std::int64_t position, unsigned char* into, std::size_t size) {
  constexpr Site where = site::kReadTable;
  check_position_positive(position, where);
  TableFile& file = files.get<TableFile>(number, where);
  if (size == 0) return;
  check_position_reachable(position + static_cast<std::int64_t>(size) - 1, where);
  if (file.read_refusal() != 0) throw system_error(file.read_refusal(), FsAction::Read, where);

  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = sys::pread(file.fd(), into + got, size - got, static_cast<off_t>(position - 1) + static_cast<off_t>(got));
    if (n < 0) throw system_error(errno, FsAction::Read, where);
    if (n == 0) break;  // beyond the end: no bytes there, nothing changed
    got += static_cast<std::size_t>(n);
  }
  std::fill(into + got, into + size, 0);
}

// One lock on the whole file, from the first byte to the end however far it
// grows: the lock a conversion takes and the one the dry run asks about.
struct flock whole_file(short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  return request;
}

// A lock request refused because another process holds a lock in its way.
bool lock_conflict(int reason) noexcept { return reason == EAGAIN || reason == EACCES; }

// Locks the file behind `handle` for a conversion (see open_for_conversion).
void lock_table(OpenFiles& files, const FileHandle& handle, bool writable, Site where) {
  const struct stat st = file_status(handle, FsAction::OpenTable, where);
  if (files.holds_lock_on(st)) return;

  // A lock of the open file description: it conflicts with every other
  // open of the file, in this process or another, and with other programs'
  // record locks, and it lasts while any descriptor of the description does.
  FileHandle holder(sys::duplicate(handle.fd()));
  if (!holder) throw system_error(errno, FsAction::OpenTable, where);
  struct flock request = whole_file(writable ? F_WRLCK : F_RDLCK);
  if (sys::lock(holder.fd(), request) != 0) {
    if (lock_conflict(errno)) throw Error(err::kPermissionDenied, where, Why::LockHeld, errno);
    // No locks here (ENOLCK on a network mount without its lock service,
    // EINVAL, EOPNOTSUPP, ...): a conversion never runs unlocked.
    throw Error(err::kPermissionDenied, site::kLockTable, Why::NoLocks, errno);
  }
  files.hold_lock(std::move(holder), st);
}

// A table file that a conversion gives the empty table's header: a regular
// file without a single byte.
bool without_a_byte(const struct stat& st) noexcept { return S_ISREG(st.st_mode) && st.st_size == 0; }

// Puts the entries of the directory `path` lies in on the disk.
bool flush_directory_of(const std::string& path) noexcept {
  const auto slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  FileHandle handle = open_handle(directory, O_RDONLY | O_DIRECTORY);
  if (!handle) return false;
  const bool flushed = sys::fsync(handle.fd()) == 0 || errno == EINVAL;
  const int reason = errno;
  handle.close_quietly();
  errno = reason;
  return flushed;
}

std::unique_ptr<TableFile> table_file(Granted granted, const std::string& path) {
  return std::make_unique<TableFile>(std::move(granted.handle), granted.read_refusal, granted.write_refusal, path,
                                     granted.created);
}

}  // namespace

void open_for_conversion(OpenFiles& files, std::string_view name, int number) {
  constexpr Site where = site::kOpenTable;
  files.open(name, number, where, [&files, where](const std::string& path) {
    // Made before the lock is taken: nothing is left to fail once it is held.
    std::unique_ptr<TableFile> file = table_file(open_with_fallbacks(path, where), path);
    lock_table(files, file->handle_of(), file->write_refusal() == 0, where);
    return file;
  });
}

bool give_empty_header(OpenFiles& files, int number, std::string_view header) {
  constexpr Site where = site::kWriteHeader;
  TableFile& file = files.get<TableFile>(number, where);
  if (!without_a_byte(file_status(file.handle_of(), FsAction::Write, where))) return false;
  // On the disk before any record follows it: records under a header of
  // zeros would be taken for a headerless table of an earlier version.
  std::size_t written = 0;
  if (sys::pwrite_all(file.fd(), header.data(), header.size(), 0, written) &&
      (sys::fdatasync(file.fd()) == 0 || errno == EINVAL) &&
      (!file.created() || flush_directory_of(file.path()))) {
    return true;
  }
  // Put back as it was: removed when this run created it, else without a
  // byte again.
  const int reason = errno;
  Why put_back = Why::HeaderLeft;
  if (file.created()) {
    if (sys::unlink(file.path()) == 0) put_back = Why::HeaderRemoved;
  } else if (sys::ftruncate(file.fd(), 0) == 0) {
    put_back = Why::HeaderCutBack;
  }
  throw Error(system_error(reason, FsAction::Write, where).number(), where, put_back, reason);
}

void require_writable(OpenFiles& files, int number) {
  constexpr Site where = site::kWriteAccess;
  const TableFile& file = files.get<TableFile>(number, where);
  if (file.write_refusal() == 0) return;
  throw Error(system_error(file.write_refusal(), FsAction::Write, where).number(), where, Why::ReadOnly,
              file.write_refusal());
}

void reopen_for_conversion(OpenFiles& files, std::string_view name, int number) {
  constexpr Site where = site::kOpenTable;
  files.open(name, number, where, [&files, where](const std::string& path) {
    FileHandle handle = open_handle(path, O_RDWR);
    if (!handle) {
      const int reason = errno;
      if (reason == ENOENT) throw Error(err::kFileNotFound, site::kReopenTable, Why::Removed, reason);
      // Something else under the name that will not open (a directory, say)
      // is another file too; only a refusal of the locked file itself is an
      // open's refusal.
      struct stat st {};
      if (sys::stat(path, st) != 0 || !files.holds_lock_on(st)) {
        throw Error(err::kPathFileAccessError, site::kReopenTable, Why::Replaced, reason);
      }
      refuse(reason, FsAction::OpenTable, path, where);
    }
    // The records went to the file locked at the first open; the count must
    // go there too, or nowhere.
    if (!files.holds_lock_on(file_status(handle, FsAction::OpenTable, where))) {
      throw Error(err::kPathFileAccessError, site::kReopenTable, Why::Replaced);
    }
    return std::make_unique<TableFile>(std::move(handle), 0, 0);
  });
}

std::string read_bytes(OpenFiles& files, int number, std::int64_t position, std::size_t size) {
  std::string bytes(size, '\0');
  load(files, number, position, reinterpret_cast<unsigned char*>(bytes.data()), size);
  return bytes;
}

void flush_table(OpenFiles& files, int number) {
  constexpr Site where = site::kFlush;
  const TableFile& file = files.get<TableFile>(number, where);
  if (sys::fdatasync(file.fd()) != 0 && errno != EINVAL) {  // EINVAL: nothing that can be flushed
    throw system_error(errno, FsAction::Write, where);
  }
}

void write_run(OpenFiles& files, int number, std::int64_t position, std::string_view bytes,
               std::size_t* written) {
  std::size_t done = 0;
  std::size_t& count = written != nullptr ? *written : done;
  store(files, number, position, bytes.data(), bytes.size(), site::kWriteRun, count);
}

}  // namespace kestrand
