#include "errors/catalogue.h"

#include "errors/error.h"

namespace kestrand {

namespace catalogue {

std::string_view message(int number) noexcept {
  switch (number) {
    case 5: return "Illegal function call";
    case 7: return "Out of memory";
    case 14: return "Out of string space";
    case 25: return "Device fault";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 63: return "Bad record number";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return kUnprintable;
  }
}

}  // namespace catalogue

const char* Error::what() const noexcept {
  // Every text of the catalogue is a literal, so data() ends in a NUL.
  return catalogue::message(number_).data();
}

}  // namespace kestrand
