#include "files/file_handle.h"

#include <cerrno>

#include "files/names.h"
#include "files/system_calls.h"

namespace kestrand {

void FileHandle::close() {
  const int fd = release();
  if (fd < 0) return;
  if (sys::close(fd) != 0) throw system_error(errno, FsAction::Close, site::kCloseAll);
}

void FileHandle::close_quietly() noexcept {
  const int fd = release();
  if (fd >= 0) sys::close(fd);
}

FileHandle open_handle(const std::string& path, int flags, mode_t mode) {
  return FileHandle(sys::open(path, flags, mode));
}

void refuse(int reason, FsAction action, const std::string& path, Site where) {
  throw system_error(reason, action, where, parent_directory_missing(path));
}

struct stat file_status(const FileHandle& handle, FsAction action, Site where) {
  struct stat st {};
  if (sys::fstat(handle.fd(), st) != 0) throw system_error(errno, action, where);
  return st;
}

void refuse_directory(const FileHandle& handle, FsAction action, Site where) {
  if (S_ISDIR(file_status(handle, action, where).st_mode)) throw system_error(EISDIR, action, where);
}

}  // namespace kestrand
