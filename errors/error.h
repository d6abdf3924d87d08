// The one exception type of the program: a failing operation throws an
// Error carrying its error number (1-255) and the place of the operation.
#pragma once

#include <cstdint>
#include <exception>

namespace kestrand {

// Error numbers raised by the program's operations.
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
// "SSSS:OOOO": the segment names the subsystem, the offset the operation.
// The values are fixed below so that a report is the same on every build.
struct Site {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend constexpr bool operator==(Site, Site) = default;
};

namespace site {
// 0001: the conversion application (strings built by the steps).
inline constexpr Site kBuildString{0x0001, 0x0010};
inline constexpr Site kRecordCount{0x0001, 0x0020};
inline constexpr Site kTableHeader{0x0001, 0x0030};
// 0002: the text field reader.
inline constexpr Site kOpenForReading{0x0002, 0x0010};
inline constexpr Site kEndTest{0x0002, 0x0020};
inline constexpr Site kReadField{0x0002, 0x0030};
// 0003: the table file.
inline constexpr Site kOpenForByteAccess{0x0003, 0x0010};
inline constexpr Site kReadByte{0x0003, 0x0020};
inline constexpr Site kWriteByte{0x0003, 0x0030};
inline constexpr Site kWriteRun{0x0003, 0x0040};
inline constexpr Site kFlush{0x0003, 0x0050};
// 0004: the open-file table.
inline constexpr Site kCloseAll{0x0004, 0x0010};
// 0005: the console.
inline constexpr Site kPlaceCursor{0x0005, 0x0010};
}  // namespace site

class Error : public std::exception {
 public:
  Error(int number, Site where) noexcept : number_(number), site_(where) {}

  int number() const noexcept { return number_; }
  Site site() const noexcept { return site_; }
  // The catalogue text of the number.
  const char* what() const noexcept override;

 private:
  int number_;
  Site site_;
};

}  // namespace kestrand
