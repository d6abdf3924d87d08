// The open-file table: every open file, text export or table file, is known
// by a file number from 1 to 255, and a number names at most one open file.
#pragma once

#include <sys/stat.h>

#include <array>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "errors/error.h"
#include "files/file_handle.h"
#include "files/names.h"
#include "files/sites.h"

namespace kestrand {

enum class FileKind { Input, Table };

// One open file of either kind: it owns its system handle, and the table
// owns it. A file kind derives from it and names its kind in kKind.
class OpenFile {
 public:
  explicit OpenFile(FileHandle handle = {}) noexcept : handle_(std::move(handle)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  virtual ~OpenFile() = default;

  virtual FileKind kind() const noexcept = 0;

  // Closes the handle. Raises 70 or 75 when the system refuses; the file
  // counts as closed all the same.
  void close() { handle_.close(); }

 protected:
  FileHandle& handle() noexcept { return handle_; }
  const FileHandle& handle() const noexcept { return handle_; }

 private:
  FileHandle handle_;
};

class OpenFiles {
 public:
  static constexpr int kMinNumber = 1;
  static constexpr int kMaxNumber = 255;

  OpenFiles() = default;
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
  // Open files left at destruction are closed without reporting.
  ~OpenFiles() { close_all_quietly(); }

  static bool valid_number(int number) noexcept { return number >= kMinNumber && number <= kMaxNumber; }

  // Opens a file under `number`. In this order: 52 for an empty name, 64 for
  // an invalid one, 52 for a number outside 1-255, 55 for a number in use
  // (the file open under it stays as it was), all before the file system is
  // asked; then `make(path)` opens the name as looked up in its directory and
  // returns the open file, which is installed under the number. No memory
  // for the open file raises 7; on any failure the number stays free.
  template <class Make>
  void open(std::string_view name, int number, Site where, Make&& make) {
    check_file_name(name, where);
    check_free(number, where);
    try {
      const std::string path = resolve_name(name);
      std::unique_ptr<OpenFile> file = make(path);
      install(number, std::move(file));
    } catch (const std::bad_alloc&) {
      throw Error(err::kOutOfMemory, where);
    }
  }

  // Raises 52 for a number outside 1-255 and 55 for a number in use; the
  // file open under it stays as it was.
  void check_free(int number, Site where) const;

  // The file open under `number`, or nullptr.
  OpenFile* find(int number) const noexcept;

  // The file of kind T open under `number`. Raises 52 when nothing is open
  // under it and 54 when a file of the other kind is.
  template <class T>
  T& get(int number, Site where) const {
    OpenFile* file = find(number);
    if (file == nullptr) throw Error(err::kBadFileNameOrNumber, where);
    if (file->kind() != T::kKind) throw Error(err::kBadFileMode, where);
    return static_cast<T&>(*file);
  }

  // Takes ownership of `file` under a number that check_free accepted.
  void install(int number, std::unique_ptr<OpenFile> file) noexcept;

  // Drops the file under `number` without closing it through close(): the
  // caller has already closed its handle (a table file whose disk is full).
  void forget(int number) noexcept;

  // Close all files: closes every open file in the order of their numbers
  // and frees every number. When the system refuses a close, that file's
  // number is freed all the same and the error is raised; the files after
  // it stay open.
  void close_all_or_raise();

  // Closes every open file, going on past a refused close, and gives up the
  // table lock: for the ends of the program and the way back to the menu,
  // where nobody is left to tell.
  void close_all_quietly() noexcept;

  bool any_open() const noexcept;

  // The lock a conversion holds on its table, kept on a descriptor of its
  // own (`holder`) so that it outlives close_all_or_raise(): a conversion
  // holds its table from the first open to the count stored, across the
  // close and the reopen between. Taking and testing locks is the table
  // file's business (tablefile/table_file.h); the table only keeps it.
  void hold_lock(FileHandle holder, const struct stat& file) noexcept;
  // True when the lock held is on the file `file` describes.
  bool holds_lock_on(const struct stat& file) const noexcept;
  bool holds_lock() const noexcept { return static_cast<bool>(lock_.handle); }
  // Gives the lock up; close_all_quietly() does too.
  void release_lock() noexcept;

 private:
  struct HeldLock {
    FileHandle handle;
    dev_t device = 0;
    ino_t inode = 0;
  };

  std::array<std::unique_ptr<OpenFile>, kMaxNumber + 1> slots_{};
  HeldLock lock_;
};

}  // namespace kestrand
