// The system side of every open file: a descriptor owned by one handle, its
// open, and the checks both file kinds make right after an open. A change
// to how files are opened is made here; the calls themselves go through the
// system-call layer (system_calls.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

#include "errors/error.h"
#include "files/errno_map.h"
#include "files/sites.h"

namespace kestrand {

class FileHandle {
 public:
  FileHandle() noexcept = default;
  explicit FileHandle(int fd) noexcept : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      close_quietly();
      fd_ = other.release();
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close_quietly(); }

  int fd() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Closes the descriptor. When the system refuses, raises what that means
  // for a close (70 or 75) at site::kCloseAll; the descriptor is gone all the
  // same. An empty handle closes without a word.
  void close();
  // Closes the descriptor without reporting: the file is given up after a
  // failure that is reported instead, or nothing was written through it.
  void close_quietly() noexcept;
  // Hands the descriptor over to the caller; the handle is empty afterwards.
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Opens `path` with `flags` (and `mode` when it may create). Refused: an
// empty handle, errno set.
FileHandle open_handle(const std::string& path, int flags, mode_t mode = 0);

// Raises the error that a refusal for `reason` during `action` means for
// `path`, telling a missing directory ("Path not found") from a missing file.
[[noreturn]] void refuse(int reason, FsAction action, const std::string& path, Site where);

// What the system knows of the open file; a refusal raises what it means
// for `action`.
struct stat file_status(const FileHandle& handle, FsAction action, Site where);

// The kinds of file an open takes: a table is a regular file; an export may
// also be a FIFO, which a producer writes into while it is read.
enum class Takes { RegularFiles, RegularFilesAndFifos };

// Raises 75 at `where` for a file of `mode` that is not of a kind `takes`
// names: a directory (what EISDIR means for `action`, Why::Directory), or
// a FIFO, a device or a socket (Why::NotARegularFile, the file type bits in
// the detail).
void refuse_other_kinds(mode_t mode, FsAction action, Site where, Takes takes);

// refuse_other_kinds for the file behind `handle`.
void refuse_other_kinds(const FileHandle& handle, FsAction action, Site where, Takes takes);

// The kind of file the type bits `type` (st_mode & S_IFMT) name, with its
// article: "a FIFO", "a character device", ...
const char* file_kind(std::uint32_t type) noexcept;

}  // namespace kestrand
