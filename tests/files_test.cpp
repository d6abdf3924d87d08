// The mapping from the system's refusals to error numbers, by operation. Most
// device rows cannot be provoked on a real file system, so the table is
// checked here as data; the file tests provoke the ones that can be.

#include <cerrno>

#include <gtest/gtest.h>

#include "files/errno_map.h"

namespace kestrand {
namespace {

TEST(ErrnoMap, EveryReasonByOperation) {
  struct Row {
    const char* reason;
    int errnum;
    int open_export, open_table, create, read, write, close;
  };
  const Row rows[] = {
      {"EIO", EIO, 57, 57, 57, 57, 57, 57},
      {"ENXIO", ENXIO, 68, 68, 68, 68, 68, 68},
      {"ENODEV", ENODEV, 68, 68, 68, 68, 68, 68},
      {"ENOMEDIUM", ENOMEDIUM, 71, 71, 71, 71, 71, 71},
      {"EMEDIUMTYPE", EMEDIUMTYPE, 72, 72, 72, 72, 72, 72},
      {"EAGAIN", EAGAIN, 70, 70, 70, 70, 70, 70},
      {"EBUSY", EBUSY, 70, 70, 70, 70, 70, 70},
      {"ETXTBSY", ETXTBSY, 70, 70, 70, 70, 70, 70},
      {"ENOTDIR", ENOTDIR, 76, 76, 76, 75, 75, 75},
      {"ENOENT", ENOENT, 53, 75, 76, 75, 75, 75},
      {"EACCES", EACCES, 75, 75, 75, 75, 75, 75},
      {"EPERM", EPERM, 75, 75, 75, 75, 75, 75},
      {"EISDIR", EISDIR, 75, 75, 75, 75, 75, 75},
      {"EROFS", EROFS, 75, 75, 75, 75, 70, 75},
      {"ENAMETOOLONG", ENAMETOOLONG, 64, 64, 64, 75, 75, 75},
      {"ENOMEM", ENOMEM, 7, 7, 7, 14, 14, 75},
      {"ENOSPC", ENOSPC, 53, 75, 67, 57, 61, 75},
      {"EDQUOT", EDQUOT, 53, 75, 67, 57, 61, 75},
      {"EMLINK", EMLINK, 53, 75, 67, 75, 75, 75},
      {"EFBIG", EFBIG, 53, 75, 75, 63, 61, 75},
      {"EINVAL", EINVAL, 53, 75, 75, 63, 63, 75},
      {"EOVERFLOW", EOVERFLOW, 53, 75, 75, 63, 63, 75},
      {"EMFILE", EMFILE, 53, 75, 75, 75, 75, 75},
      {"ENFILE", ENFILE, 53, 75, 75, 75, 75, 75},
      {"anything else (ELOOP)", ELOOP, 53, 75, 75, 75, 75, 75},
      {"anything else (0)", 0, 53, 75, 75, 75, 75, 75},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(error_for_errno(r.errnum, FsAction::OpenInput), r.open_export) << r.reason;
    EXPECT_EQ(error_for_errno(r.errnum, FsAction::OpenTable), r.open_table) << r.reason;
    EXPECT_EQ(error_for_errno(r.errnum, FsAction::CreateTable), r.create) << r.reason;
    EXPECT_EQ(error_for_errno(r.errnum, FsAction::Read), r.read) << r.reason;
    EXPECT_EQ(error_for_errno(r.errnum, FsAction::Write), r.write) << r.reason;
    EXPECT_EQ(error_for_errno(r.errnum, FsAction::Close), r.close) << r.reason;
  }
}

TEST(ErrnoMap, MissingDirectoryIsPathNotFoundWhenOpening) {
  EXPECT_EQ(error_for_errno(ENOENT, FsAction::OpenInput, true), 76);
  EXPECT_EQ(error_for_errno(ENOENT, FsAction::OpenTable, true), 76);
  EXPECT_EQ(error_for_errno(ENOENT, FsAction::CreateTable, true), 76);
  // Only an ENOENT is told apart this way.
  EXPECT_EQ(error_for_errno(EACCES, FsAction::OpenInput, true), 75);
}

}  // namespace
}  // namespace kestrand
