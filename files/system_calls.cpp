/*
 * Forwards each call of the real table straight to the system. The sys functions go through the
 * g_calls pointer, so a SystemCallsInUse can swap the table, and most of them repeat a call that
 * EINTR interrupted. Results and errno reach callers unchanged, with three exceptions: close
 * treats EINTR as success, pwrite_all loops and turns a write of zero bytes into ENOSPC, and
 * list_directory keeps readdir's errno past closedir.
 */
#include "files/system_calls.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

namespace kestrand {

namespace {

SystemCalls g_real_calls;
// Starts at the real table; only SystemCallsInUse changes it.
SystemCalls* g_calls = &g_real_calls;

// Makes `call` until a signal no longer interrupts it. The one place where
// the program asks the system again after an interruption.
template <class Call>
auto retried(Call call) noexcept {
  for (;;) {
    const auto result = call();
    // errno is looked at only on a negative result; any result of zero or more is a success for
    // every call wrapped here.
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace

int SystemCalls::open(const char* path, int flags, mode_t mode) noexcept { return ::open(path, flags, mode); }
int SystemCalls::close(int fd) noexcept { return ::close(fd); }
ssize_t SystemCalls::read(int fd, void* into, std::size_t size) noexcept { return ::read(fd, into, size); }
ssize_t SystemCalls::pread(int fd, void* into, std::size_t size, off_t offset) noexcept {
  return ::pread(fd, into, size, offset);
}
ssize_t SystemCalls::pwrite(int fd, const void* from, std::size_t size, off_t offset) noexcept {
  return ::pwrite(fd, from, size, offset);
}
int SystemCalls::fdatasync(int fd) noexcept { return ::fdatasync(fd); }
int SystemCalls::fsync(int fd) noexcept { return ::fsync(fd); }
int SystemCalls::ftruncate(int fd, off_t length) noexcept { return ::ftruncate(fd, length); }
int SystemCalls::fstat(int fd, struct stat* status) noexcept { return ::fstat(fd, status); }
int SystemCalls::stat(const char* path, struct stat* status) noexcept { return ::stat(path, status); }
int SystemCalls::lstat(const char* path, struct stat* status) noexcept { return ::lstat(path, status); }
int SystemCalls::unlink(const char* path) noexcept { return ::unlink(path); }
// The lowest descriptor number from 0 up is taken, with close-on-exec set in the same call.
int SystemCalls::duplicate(int fd) noexcept { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
// Open-file-description locks belong to the open description, not to the process, so closing
// another descriptor of the same file does not drop them.
int SystemCalls::lock(int fd, struct flock* request) noexcept { return ::fcntl(fd, F_OFD_SETLK, request); }
int SystemCalls::test_lock(int fd, struct flock* request) noexcept { return ::fcntl(fd, F_OFD_GETLK, request); }

bool SystemCalls::list_directory(const char* path, std::vector<std::string>& names) {
  DIR* directory = ::opendir(path);
  if (directory == nullptr) return false;
  // readdir returns null both at the end and on an error; only a cleared errno tells the two
  // apart.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
  // Saved because closedir may change errno.
  const int reason = errno;
  ::closedir(directory);
  errno = reason;
  return reason == 0;
}

int SystemCalls::access(const char* path, int mode) noexcept {
  // AT_EACCESS judges by the effective ids instead of the real ones.
  return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}

// The previous table is remembered, so nested guards restore in reverse order.
SystemCallsInUse::SystemCallsInUse(SystemCalls& calls) noexcept : previous_(g_calls) { g_calls = &calls; }
SystemCallsInUse::~SystemCallsInUse() { g_calls = previous_; }

namespace sys {

int open(const std::string& path, int flags, mode_t mode) noexcept {
  // The two flags are added to whatever the caller passed.
  return retried([&] { return g_calls->open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); });
}

int close(int fd) noexcept {
  // Called once only; an EINTR failure returns 0, so the caller raises nothing.
  if (g_calls->close(fd) == 0 || errno == EINTR) return 0;
  return -1;
}

ssize_t read(int fd, void* into, std::size_t size) noexcept {
  return retried([&] { return g_calls->read(fd, into, size); });
}

ssize_t pread(int fd, void* into, std::size_t size, off_t offset) noexcept {
  return retried([&] { return g_calls->pread(fd, into, size, offset); });
}

bool pwrite_all(int fd, const void* from, std::size_t size, off_t offset, std::size_t& done) noexcept {
  const char* bytes = static_cast<const char*>(from);
  done = 0;
  while (done < size) {
    const ssize_t wrote =
        retried([&] { return g_calls->pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done)); });
    if (wrote < 0) return false;
    if (wrote == 0) {  // a write that takes nothing has found no room
      // Set so the caller maps the refusal as a full disk.
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

int fdatasync(int fd) noexcept {
  return retried([&] { return g_calls->fdatasync(fd); });
}

int fsync(int fd) noexcept {
  return retried([&] { return g_calls->fsync(fd); });
}

int ftruncate(int fd, off_t length) noexcept {
  return retried([&] { return g_calls->ftruncate(fd, length); });
}

int fstat(int fd, struct stat& status) noexcept {
  return retried([&] { return g_calls->fstat(fd, &status); });
}

int stat(const std::string& path, struct stat& status) noexcept {
  return retried([&] { return g_calls->stat(path.c_str(), &status); });
}

int lstat(const std::string& path, struct stat& status) noexcept {
  return retried([&] { return g_calls->lstat(path.c_str(), &status); });
}

int unlink(const std::string& path) noexcept {
  return retried([&] { return g_calls->unlink(path.c_str()); });
}

int duplicate(int fd) noexcept {
  return retried([&] { return g_calls->duplicate(fd); });
}

int lock(int fd, struct flock& request) noexcept {
  return retried([&] { return g_calls->lock(fd, &request); });
}

int test_lock(int fd, struct flock& request) noexcept {
  return retried([&] { return g_calls->test_lock(fd, &request); });
}

bool list_directory(const std::string& path, std::vector<std::string>& names) {
  // Not repeated after an interruption: a partial listing is already appended to `names`.
  return g_calls->list_directory(path.c_str(), names);
}

}  // namespace sys

}  // namespace kestrand
