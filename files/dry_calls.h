// The system calls of a dry run: the conversion's own steps run on them and
// meet what they would meet, while nothing on the disk changes and nothing
// waits.
//
// - Reads are real. The bytes read with read() (a text export's) are also
//   handed to a watcher, each once; an export read at all is read to its
//   end when it is closed, so the watcher sees all of it.
// - Creating a file, writing, flushing, cutting short and removing go to a
//   small in-memory overlay instead of the disk. The overlay keeps what the
//   steps read back (a header's first bytes, the count, the sizes), never
//   the records. A file created in the overlay is seen by the name look-up,
//   stat and later opens of the same run.
// - A lock is tested (the same lock the conversion asks for), never taken.
// - A FIFO or a device is never opened for reading or writing: it gets a
//   descriptor that only tells what it is (fstat), and reading it gives
//   nothing, as an empty file does; the path is then told as left unread.
// - Opening an existing regular file is real, with the access asked for,
//   so permissions, read-only mounts and immutable files refuse it as they
//   would refuse the conversion.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/system_calls.h"

namespace kestrand {

class DryCalls final : public SystemCalls {
 public:
  // Bytes of a file read with read(), in order.
  using Watcher = std::function<void(const unsigned char* bytes, std::size_t size)>;

  DryCalls() = default;
  ~DryCalls() override;
  DryCalls(const DryCalls&) = delete;
  DryCalls& operator=(const DryCalls&) = delete;

  void watch_reads(Watcher watcher) { watcher_ = std::move(watcher); }
  // The FIFOs (and devices) opened for reading since the last call, which
  // were left unread; forgets them.
  std::vector<std::string> take_left_unread();

  int open(const char* path, int flags, mode_t mode) noexcept override;
  int close(int fd) noexcept override;
  ssize_t read(int fd, void* into, std::size_t size) noexcept override;
  ssize_t pread(int fd, void* into, std::size_t size, off_t offset) noexcept override;
  ssize_t pwrite(int fd, const void* from, std::size_t size, off_t offset) noexcept override;
  int fdatasync(int fd) noexcept override;
  int fsync(int fd) noexcept override;
  int ftruncate(int fd, off_t length) noexcept override;
  int fstat(int fd, struct stat* status) noexcept override;
  int stat(const char* path, struct stat* status) noexcept override;
  int lstat(const char* path, struct stat* status) noexcept override;
  int unlink(const char* path) noexcept override;
  int duplicate(int fd) noexcept override;
  int lock(int fd, struct flock* request) noexcept override;
  int test_lock(int fd, struct flock* request) noexcept override;
  bool list_directory(const char* path, std::vector<std::string>& names) override;
  int access(const char* path, int mode) noexcept override;

  // Bytes from the start of a file whose writes the overlay keeps: more
  // than the largest header.
  static constexpr off_t kKeptBytes = 8192;

 private:
  using Id = std::pair<dev_t, ino_t>;

  // What the dry run's writes made of a file.
  struct Written {
    off_t size = 0;
    std::string kept;      // bytes written below kKeptBytes
    std::string kept_set;  // 1 where `kept` holds a byte written
  };
  // What a descriptor stands for.
  struct Descriptor {
    Id id{};
    bool created = false;    // a file of the overlay only (the descriptor is a stand-in)
    bool unread = false;     // a FIFO or device, never opened for reading
    bool writable = false;
    bool regular = false;
    bool read_any = false;   // read() was asked for on it
    bool drained = false;    // read to its end
  };

  Descriptor* find(int fd) noexcept;
  // What the run wrote to the file open as `fd`, made at its first write.
  Written& written_for(int fd, const Descriptor& d) noexcept;
  const Written* written_of(const Id& id) const noexcept;
  struct stat created_status(const Id& id) const noexcept;
  // stat (`follow`) or lstat of `path`, as the run's writes left it.
  int path_status(const char* path, struct stat* status, bool follow) noexcept;
  int stand_in() noexcept;

  Watcher watcher_;
  std::map<int, Descriptor> descriptors_;
  std::map<std::string, Id> created_;  // by path, as opened
  std::map<Id, Written> written_;
  std::vector<std::string> left_unread_;
  ino_t next_inode_ = 1;
};

}  // namespace kestrand
