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

class Error : public std::exception {
 public:
  // `cause` is the system's reason (an errno value) when the system refused
  // the operation, else 0.
  Error(int number, Site where, int cause = 0) noexcept : number_(number), site_(where), cause_(cause) {}

  int number() const noexcept { return number_; }
  Site site() const noexcept { return site_; }
  int cause() const noexcept { return cause_; }
  // The catalogue text of the number.
  const char* what() const noexcept override;

 private:
  int number_;
  Site site_;
  int cause_;
};

}  // namespace kestrand
