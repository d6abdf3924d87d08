/*
 * Owns a descriptor in a handle and makes the checks right after an open. open_handle returns an
 * empty handle on refusal with errno set; refuse then turns that errno into a raised Error, naming
 * a missing directory or an ambiguous name. file_status and refuse_other_kinds reject files of a
 * kind the caller does not take.
 */
#include "files/file_handle.h"

#include <cerrno>

#include "files/names.h"
#include "files/system_calls.h"

namespace kestrand {

void FileHandle::close() {
  // The handle is emptied before the system is asked, so a close that throws leaves nothing
  // behind, and a second close() returns at once.
  const int fd = release();
  if (fd < 0) return;
  // errno is read straight after the failed close, before anything else can change it.
  if (sys::close(fd) != 0) throw system_error(errno, FsAction::Close, site::kCloseAll);
}

void FileHandle::close_quietly() noexcept {
  const int fd = release();
  // The result is dropped: a refusal here has no one to report to.
  if (fd >= 0) sys::close(fd);
}

FileHandle open_handle(const std::string& path, int flags, mode_t mode) {
  return FileHandle(sys::open(path, flags, mode));
}

void refuse(int reason, FsAction action, const std::string& path, Site where) {
  // Asked from the path alone, so an ENOENT on "data/T.DAT" with "data" absent maps as a missing
  // directory rather than a missing file.
  const bool directory_missing = parent_directory_missing(path);
  const Error error = system_error(reason, action, where, directory_missing);
  // A name that two or more files match in other cases is taken as none of
  // them: that, not its absence, is why it was not found.
  if (error.why() == Why::Missing && !ambiguous_matches(path).empty()) {
    // Keeps the number already mapped for the refusal and `reason` as its cause, changing only why
    // it failed.
    throw Error(error.number(), where, Why::AmbiguousName, reason);
  }
  throw error;
}

struct stat file_status(const FileHandle& handle, FsAction action, Site where) {
  struct stat st {};
  if (sys::fstat(handle.fd(), st) != 0) throw system_error(errno, action, where);
  return st;
}

void refuse_other_kinds(mode_t mode, FsAction action, Site where, Takes takes) {
  // A regular file always passes; a FIFO passes only when the caller takes FIFOs.
  if (S_ISREG(mode) || (S_ISFIFO(mode) && takes == Takes::RegularFilesAndFifos)) return;
  if (S_ISDIR(mode)) throw system_error(EISDIR, action, where);
  // The detail holds only the type bits: for a socket it is S_IFSOCK, which file_kind turns into
  // "a socket".
  throw Error(err::kPathFileAccessError, where, Why::NotARegularFile, 0, static_cast<std::uint32_t>(mode & S_IFMT));
}

void refuse_other_kinds(const FileHandle& handle, FsAction action, Site where, Takes takes) {
  refuse_other_kinds(file_status(handle, action, where).st_mode, action, where, takes);
}

// Expects the masked bits alone: a full mode such as S_IFREG|0644 matches no case and falls to the
// default.
const char* file_kind(std::uint32_t type) noexcept {
  switch (type) {
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFDIR: return "a directory";
    case S_IFLNK: return "a symbolic link";
    default: return "a file of another kind";
  }
}

}  // namespace kestrand
