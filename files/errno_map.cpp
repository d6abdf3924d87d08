#include "files/errno_map.h"

#include <array>
#include <cerrno>
#include <cstdint>

namespace kestrand {

namespace {

struct Row {
  int errnum;
  // By FsAction: open export, open table, create table, read, write, close.
  std::array<std::uint8_t, kFsActions> numbers;
};

// Faults of the device itself and refusals by another process's lock mean
// the same whatever was being done; the rest depends on the operation.
//   57 Device I/O error   68 Device unavailable   70 Permission denied
//   71 Disk not ready     72 Disk-media error     76 Path not found
//   75 Path/File access error   53 File not found  64 Bad file name
//   67 Too many files     61 Disk full            63 Bad record number
//    7 Out of memory      14 Out of string space
// clang-format off
constexpr Row kRows[] = {
    //               export table create read write close
    {EIO,          {{57, 57, 57, 57, 57, 57}}},
    {ENXIO,        {{68, 68, 68, 68, 68, 68}}},  // no such device
    {ENODEV,       {{68, 68, 68, 68, 68, 68}}},
    {ENOMEDIUM,    {{71, 71, 71, 71, 71, 71}}},  // drive not ready
    {EMEDIUMTYPE,  {{72, 72, 72, 72, 72, 72}}},  // medium not recognised
    {EAGAIN,       {{70, 70, 70, 70, 70, 70}}},  // another process's lock or share
    {EBUSY,        {{70, 70, 70, 70, 70, 70}}},
    {ETXTBSY,      {{70, 70, 70, 70, 70, 70}}},
    {ENOTDIR,      {{76, 76, 76, 75, 75, 75}}},  // also ENOENT with the directory missing
    {ENOENT,       {{53, 75, 76, 75, 75, 75}}},  // a missing table is created, not refused
    {EACCES,       {{75, 75, 75, 75, 75, 75}}},
    {EPERM,        {{75, 75, 75, 75, 75, 75}}},
    {EISDIR,       {{75, 75, 75, 75, 75, 75}}},
    {EROFS,        {{75, 75, 75, 75, 70, 75}}},  // a write-protected medium
    {ENAMETOOLONG, {{64, 64, 64, 75, 75, 75}}},
    {ENOMEM,       {{ 7,  7,  7, 14, 14, 75}}},
    {ENOSPC,       {{53, 75, 67, 57, 61, 75}}},
    {EDQUOT,       {{53, 75, 67, 57, 61, 75}}},
    {EMLINK,       {{53, 75, 67, 75, 75, 75}}},  // the directory takes no more entries
    {EFBIG,        {{53, 75, 75, 63, 61, 75}}},  // past the file-size limit: a full disk
    {EINVAL,       {{53, 75, 75, 63, 63, 75}}},
    {EOVERFLOW,    {{53, 75, 75, 63, 63, 75}}},
    {EMFILE,       {{53, 75, 75, 75, 75, 75}}},  // no free handle
    {ENFILE,       {{53, 75, 75, 75, 75, 75}}},
};
// clang-format on
// Every other reason.
constexpr std::array<std::uint8_t, kFsActions> kOtherwise{{53, 75, 75, 75, 75, 75}};

}  // namespace

int error_for_errno(int errnum, FsAction action, bool directory_missing) noexcept {
  if (errnum == ENOENT && directory_missing) errnum = ENOTDIR;
  const auto column = static_cast<std::size_t>(action);
  for (const Row& row : kRows) {
    if (row.errnum == errnum) return row.numbers[column];
  }
  return kOtherwise[column];
}

}  // namespace kestrand
