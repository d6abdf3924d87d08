#include "files/errno_map.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>

namespace kestrand {

namespace {

using Numbers = std::array<int, kFsActions>;

struct Row {
  int errnum;
  Numbers numbers;  // by FsAction: open export, open table, create table, read, write, close
};

constexpr Numbers same(int number) { return {number, number, number, number, number, number}; }

using namespace err;

// Faults of the device itself and refusals by another process's lock mean
// the same whatever was being done; the rest depends on the operation.
// clang-format off
constexpr Row kRows[] = {
    {EIO,          same(kDeviceIoError)},
    {ENXIO,        same(kDeviceUnavailable)},  // no such device
    {ENODEV,       same(kDeviceUnavailable)},
    {ENOMEDIUM,    same(kDiskNotReady)},       // drive not ready
    {EMEDIUMTYPE,  same(kDiskMediaError)},     // medium not recognised
    {EAGAIN,       same(kPermissionDenied)},   // another process's lock or share
    {EBUSY,        same(kPermissionDenied)},
    {ETXTBSY,      same(kPermissionDenied)},
    //               open export           open table            create table          read                  write                 close
    {ENOTDIR,      {{kPathNotFound,        kPathNotFound,        kPathNotFound,        kPathFileAccessError, kPathFileAccessError, kPathFileAccessError}}},  // also ENOENT with the directory missing
    {ENOENT,       {{kFileNotFound,        kPathFileAccessError, kPathNotFound,        kPathFileAccessError, kPathFileAccessError, kPathFileAccessError}}},  // a missing table is created, not refused
    {EACCES,       same(kPathFileAccessError)},
    {EPERM,        same(kPathFileAccessError)},
    {EISDIR,       same(kPathFileAccessError)},
    {EROFS,        {{kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPermissionDenied,    kPathFileAccessError}}},  // a write-protected medium
    {ENAMETOOLONG, {{kBadFileName,         kBadFileName,         kBadFileName,         kPathFileAccessError, kPathFileAccessError, kPathFileAccessError}}},
    {ENOMEM,       {{kOutOfMemory,         kOutOfMemory,         kOutOfMemory,         kOutOfStringSpace,    kOutOfStringSpace,    kPathFileAccessError}}},
    {ENOSPC,       {{kFileNotFound,        kPathFileAccessError, kTooManyFiles,        kDeviceIoError,       kDiskFull,            kPathFileAccessError}}},
    {EDQUOT,       {{kFileNotFound,        kPathFileAccessError, kTooManyFiles,        kDeviceIoError,       kDiskFull,            kPathFileAccessError}}},
    {EMLINK,       {{kFileNotFound,        kPathFileAccessError, kTooManyFiles,        kPathFileAccessError, kPathFileAccessError, kPathFileAccessError}}},  // the directory takes no more entries
    {EFBIG,        {{kFileNotFound,        kPathFileAccessError, kPathFileAccessError, kBadRecordNumber,     kDiskFull,            kPathFileAccessError}}},  // past the file-size limit: a full disk
    {EINVAL,       {{kFileNotFound,        kPathFileAccessError, kPathFileAccessError, kBadRecordNumber,     kBadRecordNumber,     kPathFileAccessError}}},
    {EOVERFLOW,    {{kFileNotFound,        kPathFileAccessError, kPathFileAccessError, kBadRecordNumber,     kBadRecordNumber,     kPathFileAccessError}}},
    {EMFILE,       {{kFileNotFound,        kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError}}},  // no free handle
    {ENFILE,       {{kFileNotFound,        kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError}}},
};
// Every other reason.
constexpr Numbers kOtherwise{{kFileNotFound, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError}};
// clang-format on

}  // namespace

int error_for_errno(int errnum, FsAction action, bool directory_missing) noexcept {
  if (errnum == ENOENT && directory_missing) errnum = ENOTDIR;
  const auto column = static_cast<std::size_t>(action);
  for (const Row& row : kRows) {
    if (row.errnum == errnum) return row.numbers[column];
  }
  return kOtherwise[column];
}

bool held_by_another(int errnum) noexcept { return errnum == EAGAIN || errnum == EBUSY || errnum == ETXTBSY; }

Error system_error(int errnum, FsAction action, Site where, bool directory_missing) noexcept {
  Why why = Why::Unspecified;
  std::uint32_t detail = 0;
  const bool opening =
      action == FsAction::OpenInput || action == FsAction::OpenTable || action == FsAction::CreateTable;
  if (opening && errnum == ENOENT && !directory_missing) why = Why::Missing;
  if (opening && errnum == EISDIR) {
    why = Why::Directory;
    detail = S_IFDIR;
  }
  if (opening && held_by_another(errnum)) why = Why::LockHeld;
  return Error(error_for_errno(errnum, action, directory_missing), where, why, errnum, detail);
}

}  // namespace kestrand
