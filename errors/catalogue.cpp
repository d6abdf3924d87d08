/*
 * Turns an error number into its catalogue text, and gives Error its what() through that same
 * lookup, so the exception's text and the fatal report's text come from one switch. Numbers are
 * compared against the err constants, and each case returns a view of a string literal.
 */
#include "errors/catalogue.h"

#include "errors/error.h"

namespace kestrand {

namespace catalogue {

// Only views of literals are returned, so the lookup allocates nothing and cannot throw, even
// while out of memory is being reported.
std::string_view message(int number) noexcept {
  switch (number) {
    case err::kIllegalFunctionCall: return "Illegal function call";
    case err::kOutOfMemory: return "Out of memory";
    case err::kOutOfStringSpace: return "Out of string space";
    case err::kDeviceFault: return "Device fault";
    case err::kBadFileNameOrNumber: return "Bad file name or number";
    case err::kFileNotFound: return "File not found";
    case err::kBadFileMode: return "Bad file mode";
    case err::kFileAlreadyOpen: return "File already open";
    case err::kDeviceIoError: return "Device I/O error";
    case err::kDiskFull: return "Disk full";
    case err::kInputPastEndOfFile: return "Input past end of file";
    case err::kBadRecordNumber: return "Bad record number";
    case err::kBadFileName: return "Bad file name";
    case err::kTooManyFiles: return "Too many files";
    case err::kDeviceUnavailable: return "Device unavailable";
    case err::kPermissionDenied: return "Permission denied";
    case err::kDiskNotReady: return "Disk not ready";
    case err::kDiskMediaError: return "Disk-media error";
    case err::kPathFileAccessError: return "Path/File access error";
    case err::kPathNotFound: return "Path not found";
    // Any number not listed above falls here, 0 and numbers past 255 among them, so the caller
    // always gets a non-empty text.
    default: return kUnprintable;
  }
}

}  // namespace catalogue

const char* Error::what() const noexcept {
  // Every text of the catalogue is a literal, so data() ends in a NUL.
  return catalogue::message(number_).data();
}

}  // namespace kestrand
