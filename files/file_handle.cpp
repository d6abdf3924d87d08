#include "files/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/names.h"

namespace kestrand {

void FileHandle::close() {
  const int fd = take();
  if (fd < 0) return;
  // The descriptor is gone whatever close says; EINTR leaves nothing to retry.
  if (::close(fd) != 0 && errno != EINTR) {
    throw Error(error_for_errno(errno, FsAction::Close), site::kCloseAll);
  }
}

void FileHandle::release() noexcept {
  const int fd = take();
  if (fd >= 0) ::close(fd);
}

FileHandle open_handle(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return FileHandle(fd);
}

void refuse(int reason, FsAction action, const std::string& path, Site where) {
  throw Error(error_for_errno(reason, action, parent_directory_missing(path)), where);
}

struct stat file_status(const FileHandle& handle, FsAction action, Site where) {
  struct stat st {};
  while (::fstat(handle.fd(), &st) != 0) {
    if (errno != EINTR) throw Error(error_for_errno(errno, action), where);
  }
  return st;
}

void refuse_directory(const FileHandle& handle, FsAction action, Site where) {
  if (S_ISDIR(file_status(handle, action, where).st_mode)) {
    throw Error(error_for_errno(EISDIR, action), where);
  }
}

}  // namespace kestrand
