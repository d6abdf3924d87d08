// The open-file table: every open file, text export or table file, is known
// by a file number from 1 to 255, and a number names at most one open file.
#pragma once

#include <array>
#include <memory>

#include "errors/error.h"

namespace kestrand {

enum class FileKind { Input, Table };

// One open file of either kind. The table owns it; closing releases the
// system handle.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  virtual FileKind kind() const noexcept = 0;
  // Releases the handle. Raises 70 or 75 when the system refuses; the file
  // counts as closed all the same.
  virtual void close() = 0;
};

class OpenFiles {
 public:
  static constexpr int kMinNumber = 1;
  static constexpr int kMaxNumber = 255;

  OpenFiles() = default;
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
  // Open files left at destruction are released without reporting.
  ~OpenFiles();

  static bool valid_number(int number) noexcept {
    return number >= kMinNumber && number <= kMaxNumber;
  }

  // Raises 52 for a number outside 1-255 and 55 for a number in use; the
  // file open under it stays as it was.
  void check_free(int number, Site where) const;

  // The file open under `number`, or nullptr.
  OpenFile* find(int number) const noexcept;

  // Takes ownership of `file` under a number that check_free accepted.
  void install(int number, std::unique_ptr<OpenFile> file) noexcept;

  // Drops the file under `number` without closing it through close(): the
  // caller has already released its handle (a table file whose disk is full).
  void forget(int number) noexcept;

  // Closes every open file in the order of their numbers and frees every
  // number. When the system refuses a close, that file's number is freed all
  // the same and the error is raised; the files after it stay open.
  void close_all();

  bool any_open() const noexcept;

 private:
  std::array<std::unique_ptr<OpenFile>, kMaxNumber + 1> slots_{};
};

}  // namespace kestrand
