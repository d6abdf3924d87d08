// Every call the program makes to the system on files and directories goes
// through this one layer: the exports, the tables, their locks, the name
// look-up and the dry run's report. Nothing else in the program calls the
// system for a file.
//
// Two levels. `SystemCalls` is the table of the calls themselves, one
// virtual function per call, doing exactly what the system call of the same
// name does; the program uses the real table, and a test can put a stand-in
// in its place (one that fails the third pwrite, or runs a rename before
// the second open) for as long as a `SystemCallsInUse` lives. The functions
// in namespace `sys` are what the rest of the program calls: they go
// through the table in use, ask again when a signal interrupts a call, and
// on a refusal return -1 (or false) with the system's reason in errno, for
// the caller to map with error_for_errno (errno_map.h) and to keep in the
// Error it raises.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kestrand {

// The calls by name, for a stand-in that counts or fails them.
enum class SystemCall {
  Open,
  Close,
  Read,
  Pread,
  Pwrite,
  Fdatasync,
  Fsync,      // a directory's entries to the disk
  Ftruncate,
  Fstat,
  Stat,  // follows a symbolic link
  Lstat,
  Unlink,
  Duplicate,      // fcntl F_DUPFD_CLOEXEC
  Lock,           // fcntl F_OFD_SETLK: take or give up a lock, without waiting
  TestLock,       // fcntl F_OFD_GETLK: who would stand in the way of a lock
  ListDirectory,  // opendir, readdir, closedir
  Access,         // faccessat with the effective ids
};
inline constexpr std::size_t kSystemCalls = 17;

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int open(const char* path, int flags, mode_t mode) noexcept;
  virtual int close(int fd) noexcept;
  virtual ssize_t read(int fd, void* into, std::size_t size) noexcept;
  virtual ssize_t pread(int fd, void* into, std::size_t size, off_t offset) noexcept;
  virtual ssize_t pwrite(int fd, const void* from, std::size_t size, off_t offset) noexcept;
  virtual int fdatasync(int fd) noexcept;
  virtual int fsync(int fd) noexcept;
  virtual int ftruncate(int fd, off_t length) noexcept;
  virtual int fstat(int fd, struct stat* status) noexcept;
  virtual int stat(const char* path, struct stat* status) noexcept;
  virtual int lstat(const char* path, struct stat* status) noexcept;
  virtual int unlink(const char* path) noexcept;
  virtual int duplicate(int fd) noexcept;
  virtual int lock(int fd, struct flock* request) noexcept;
  virtual int test_lock(int fd, struct flock* request) noexcept;
  // The names of the entries of directory `path` ("." and ".." included);
  // false with errno set when it cannot be read. Not interrupted by signals.
  virtual bool list_directory(const char* path, std::vector<std::string>& names);
  // 0 when this process may access `path` as `mode` (R_OK, W_OK, X_OK) asks,
  // judged by its effective ids.
  virtual int access(const char* path, int mode) noexcept;
};

// Puts `calls` in use while the object lives, then the table that was in
// use before. For tests; the program never changes the table.
class SystemCallsInUse {
 public:
  explicit SystemCallsInUse(SystemCalls& calls) noexcept;
  ~SystemCallsInUse();
  SystemCallsInUse(const SystemCallsInUse&) = delete;
  SystemCallsInUse& operator=(const SystemCallsInUse&) = delete;

 private:
  SystemCalls* previous_;
};

namespace sys {

// Opens `path`; the descriptor is always closed on exec, and a terminal
// opened never becomes the controlling one. -1 when refused.
int open(const std::string& path, int flags, mode_t mode = 0) noexcept;
// Closes `fd`. Not asked again after an interruption: the descriptor is
// gone whatever close says, and the interruption is no failure.
int close(int fd) noexcept;
ssize_t read(int fd, void* into, std::size_t size) noexcept;
ssize_t pread(int fd, void* into, std::size_t size, off_t offset) noexcept;
// Writes all of `size` bytes at `offset` on, as many calls as it takes;
// false when the system refuses (a write that takes nothing counts as a full
// disk). `done` tells how many of the bytes were written, also when it
// fails. (Standard output and error are the console's: console/terminal.h.)
bool pwrite_all(int fd, const void* from, std::size_t size, off_t offset, std::size_t& done) noexcept;
int fdatasync(int fd) noexcept;
int fsync(int fd) noexcept;
int ftruncate(int fd, off_t length) noexcept;
int fstat(int fd, struct stat& status) noexcept;
int stat(const std::string& path, struct stat& status) noexcept;
int lstat(const std::string& path, struct stat& status) noexcept;
int unlink(const std::string& path) noexcept;
int duplicate(int fd) noexcept;
int lock(int fd, struct flock& request) noexcept;
int test_lock(int fd, struct flock& request) noexcept;
bool list_directory(const std::string& path, std::vector<std::string>& names);

}  // namespace sys

}  // namespace kestrand
