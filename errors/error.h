// The one exception type of the program: a failing operation throws an
// Error carrying its error number (1-255), the place of the operation and,
// when the system refused it, the system's own reason.
#pragma once

#include <cstdint>
#include <exception>

namespace kestrand {

// Error numbers raised by the program's operations; their texts are in the
// catalogue (catalogue.h).
namespace err {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceFault = 25;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace err

// The place of the operation that failed, written in the fatal report as
// "SSSS:OOOO": the segment names the part of the program, the offset the
// operation. Each folder declares the sites of its own operations in its
// sites.h, with fixed values so that a report is the same on every build:
//   0001 app/ (the conversion itself)   0002 textin/   0003 tablefile/
//   0004 files/                         0005 console/
struct Site {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend constexpr bool operator==(Site, Site) = default;
};

// What a failure is, told by the code that detects it, where the number,
// the operation and the system's reason alone would not say: a lock held by
// another process is a refused open as much as a missing directory is, but
// it is not told or mended the same way. Unspecified: the operation failed
// (the system's reason, when there is one, says why).
enum class Why : std::uint8_t {
  Unspecified,
  // Names and kinds of file, for an export or a table.
  Missing,         // no file has the name, in any case
  AmbiguousName,   // two or more files have the name in other cases, none exactly
  Directory,       // a directory has the name
  NotARegularFile, // a FIFO, device or socket has it (detail: the file type bits)
  DanglingLink,    // a symbolic link to a missing file, which is never created
  // The export's records.
  EndsInsideRecord,  // the export ends before the record's last field (62)
  FieldTooLong,      // a field longer than a byte string can take once padded (5)
  NoStringSpace,     // no memory left for a field (14)
  // The table.
  LockHeld,        // another process holds a lock on it (70)
  NoLocks,         // its file system takes no locks (70)
  ReadOnly,        // it may only be read (70, 75)
  OtherLayout,     // its header and record lengths are another table's (54)
  TornHeader,      // its own lengths, but no descriptor terminator where the header ends (54)
  CountPastLimit,  // it already counts more than 65,535 records (5)
  RecordLimit,     // the record that would take it past 65,535 (5)
  HeaderRemoved,   // its header could not be written; the file this run created is removed again
  HeaderCutBack,   // ... the file, found without a byte, is cut back to none again
  HeaderLeft,      // ... and putting the file back failed: part of a header may stay
  Replaced,        // another file has its name now (its finishing steps)
  Removed,         // no file has its name any more (its finishing steps)
};

class Error : public std::exception {
 public:
  // `cause` is the system's reason (an errno value) when the system refused
  // the operation, else 0.
  Error(int number, Site where, int cause = 0) noexcept : number_(number), site_(where), cause_(cause) {}
  Error(int number, Site where, Why why, int cause = 0, std::uint32_t detail = 0) noexcept
      : number_(number), site_(where), cause_(cause), why_(why), detail_(detail) {}

  int number() const noexcept { return number_; }
  Site site() const noexcept { return site_; }
  int cause() const noexcept { return cause_; }
  Why why() const noexcept { return why_; }
  // A number that belongs with the kind: the file type bits for Directory
  // and NotARegularFile, else 0.
  std::uint32_t detail() const noexcept { return detail_; }
  // The catalogue text of the number.
  const char* what() const noexcept override;

 private:
  int number_;
  Site site_;
  int cause_;
  Why why_ = Why::Unspecified;
  std::uint32_t detail_ = 0;
};

}  // namespace kestrand
