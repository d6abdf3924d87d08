#include "files/errno_map.h"

#include <cerrno>

#include "errors/error.h"

namespace kestrand {

int error_for_errno(int errnum, FsAction action, bool directory_missing) noexcept {
  // Faults of the device itself and refusals by another process's lock come
  // first: they mean the same whatever was being done.
  switch (errnum) {
    case EIO: return err::kDeviceIoError;
    case ENXIO:
    case ENODEV: return err::kDeviceUnavailable;
    case ENOMEDIUM: return err::kDiskNotReady;
    case EMEDIUMTYPE: return err::kDiskMediaError;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY: return err::kPermissionDenied;
    default: break;
  }

  const bool opening = action == FsAction::OpenInput || action == FsAction::OpenTable ||
                       action == FsAction::CreateTable;
  if (opening) {
    if (errnum == ENOTDIR || (errnum == ENOENT && (directory_missing || action == FsAction::CreateTable)))
      return err::kPathNotFound;
    if (errnum == ENAMETOOLONG) return err::kBadFileName;
    if (errnum == ENOMEM) return err::kOutOfMemory;
  }

  switch (action) {
    case FsAction::OpenInput:
      switch (errnum) {
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return err::kPathFileAccessError;
        default: return err::kFileNotFound;
      }
    case FsAction::OpenTable:
      return err::kPathFileAccessError;
    case FsAction::CreateTable:
      switch (errnum) {
        case ENOSPC:
        case EDQUOT:
        case EMLINK: return err::kTooManyFiles;
        default: return err::kPathFileAccessError;
      }
    case FsAction::Read:
      switch (errnum) {
        case ENOMEM: return err::kOutOfStringSpace;
        case ENOSPC:
        case EDQUOT: return err::kDeviceIoError;
        case EFBIG:
        case EINVAL:
        case EOVERFLOW: return err::kBadRecordNumber;
        default: return err::kPathFileAccessError;
      }
    case FsAction::Write:
      switch (errnum) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return err::kDiskFull;
        case EROFS: return err::kPermissionDenied;
        case ENOMEM: return err::kOutOfStringSpace;
        case EINVAL:
        case EOVERFLOW: return err::kBadRecordNumber;
        default: return err::kPathFileAccessError;
      }
    case FsAction::Close:
      return err::kPathFileAccessError;
  }
  return err::kPathFileAccessError;
}

}  // namespace kestrand
