// A stand-in for the program's system calls (files/system_calls.h): it makes
// the real calls, counts them by name, and fails a chosen one or runs an
// action just before it, so a test can fail the third pwrite on a table,
// the count's flush or the lock, or rename a file under a running
// conversion, inside the test process and by name rather than by counting
// system calls from outside.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/system_calls.h"

namespace kestrand::testing {

class FaultyCalls final : public SystemCalls {
 public:
  // What happens at the `nth` call (1-based, counted from when the stand-in
  // was made) of `call`, counting only the calls on a file whose name, as
  // opened, ends in `file` when that is given (opens, stats and unlinks by
  // their path; the others by the descriptor the open gave).
  struct Rule {
    SystemCall call;
    int nth;
    std::string file{};
    int errnum = 0;                       // fails with this reason instead of being made
    std::function<void()> before{};       // runs first (the call is made after it)
  };

  // Puts the stand-in in use while it lives.
  FaultyCalls() : in_use_(*this) {}

  void add(Rule rule) { rules_.push_back(std::move(rule)); }
  void fail(SystemCall call, int nth, int errnum, std::string file = {}) {
    add({call, nth, std::move(file), errnum, {}});
  }
  void before(SystemCall call, int nth, std::function<void()> action, std::string file = {}) {
    add({call, nth, std::move(file), 0, std::move(action)});
  }

  // How many calls of `call` were asked for (failed ones included).
  int count(SystemCall call) const {
    const auto it = counts_.find(call);
    return it == counts_.end() ? 0 : it->second;
  }

  // Every call asked for, in order, with the name of the file it was on.
  struct Made {
    SystemCall call;
    std::string file;
  };
  const std::vector<Made>& log() const noexcept { return log_; }

  int open(const char* path, int flags, mode_t mode) noexcept override {
    if (const int e = at(SystemCall::Open, path)) return failed(e);
    const int fd = SystemCalls::open(path, flags, mode);
    if (fd >= 0) names_[fd] = path;
    return fd;
  }
  int close(int fd) noexcept override {
    const int e = at(SystemCall::Close, name_of(fd));
    names_.erase(fd);
    if (e != 0) {
      SystemCalls::close(fd);  // the descriptor is gone whatever close says
      return failed(e);
    }
    return SystemCalls::close(fd);
  }
  ssize_t read(int fd, void* into, std::size_t size) noexcept override {
    if (const int e = at(SystemCall::Read, name_of(fd))) return failed(e);
    return SystemCalls::read(fd, into, size);
  }
  ssize_t pread(int fd, void* into, std::size_t size, off_t offset) noexcept override {
    if (const int e = at(SystemCall::Pread, name_of(fd))) return failed(e);
    return SystemCalls::pread(fd, into, size, offset);
  }
  ssize_t pwrite(int fd, const void* from, std::size_t size, off_t offset) noexcept override {
    if (const int e = at(SystemCall::Pwrite, name_of(fd))) return failed(e);
    return SystemCalls::pwrite(fd, from, size, offset);
  }
  int fdatasync(int fd) noexcept override {
    if (const int e = at(SystemCall::Fdatasync, name_of(fd))) return failed(e);
    return SystemCalls::fdatasync(fd);
  }
  int fsync(int fd) noexcept override {
    if (const int e = at(SystemCall::Fsync, name_of(fd))) return failed(e);
    return SystemCalls::fsync(fd);
  }
  int ftruncate(int fd, off_t length) noexcept override {
    if (const int e = at(SystemCall::Ftruncate, name_of(fd))) return failed(e);
    return SystemCalls::ftruncate(fd, length);
  }
  int fstat(int fd, struct stat* status) noexcept override {
    if (const int e = at(SystemCall::Fstat, name_of(fd))) return failed(e);
    return SystemCalls::fstat(fd, status);
  }
  int stat(const char* path, struct stat* status) noexcept override {
    if (const int e = at(SystemCall::Stat, path)) return failed(e);
    return SystemCalls::stat(path, status);
  }
  int lstat(const char* path, struct stat* status) noexcept override {
    if (const int e = at(SystemCall::Lstat, path)) return failed(e);
    return SystemCalls::lstat(path, status);
  }
  int unlink(const char* path) noexcept override {
    if (const int e = at(SystemCall::Unlink, path)) return failed(e);
    return SystemCalls::unlink(path);
  }
  int duplicate(int fd) noexcept override {
    if (const int e = at(SystemCall::Duplicate, name_of(fd))) return failed(e);
    const int copy = SystemCalls::duplicate(fd);
    if (copy >= 0) names_[copy] = name_of(fd);
    return copy;
  }
  int lock(int fd, struct flock* request) noexcept override {
    if (const int e = at(SystemCall::Lock, name_of(fd))) return failed(e);
    return SystemCalls::lock(fd, request);
  }
  int test_lock(int fd, struct flock* request) noexcept override {
    if (const int e = at(SystemCall::TestLock, name_of(fd))) return failed(e);
    return SystemCalls::test_lock(fd, request);
  }
  int access(const char* path, int mode) noexcept override {
    if (const int e = at(SystemCall::Access, path)) return failed(e);
    return SystemCalls::access(path, mode);
  }
  bool list_directory(const char* path, std::vector<std::string>& names) override {
    if (const int e = at(SystemCall::ListDirectory, path)) {
      errno = e;
      return false;
    }
    return SystemCalls::list_directory(path, names);
  }

 private:
  static int failed(int errnum) noexcept {
    errno = errnum;
    return -1;
  }

  std::string name_of(int fd) const {
    const auto it = names_.find(fd);
    return it == names_.end() ? std::string() : it->second;
  }

  static bool ends_with(const std::string& name, const std::string& tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  }

  // Counts the call, runs the actions due before it, and returns the reason
  // it fails for, or 0 when it is made.
  int at(SystemCall call, const std::string& name) {
    ++counts_[call];
    log_.push_back({call, name});
    int errnum = 0;
    for (Rule& rule : rules_) {
      if (rule.call != call || (!rule.file.empty() && !ends_with(name, rule.file))) continue;
      if (--rule.nth != 0) continue;
      if (rule.before) rule.before();
      if (rule.errnum != 0) errnum = rule.errnum;
    }
    return errnum;
  }

  SystemCallsInUse in_use_;
  std::vector<Rule> rules_;
  std::map<SystemCall, int> counts_;
  std::map<int, std::string> names_;
  std::vector<Made> log_;
};

}  // namespace kestrand::testing
