// The mapping from the system's refusals to error numbers, by operation. Most
// device rows cannot be provoked on a real file system, so the table is
// checked here as data; the file tests provoke the ones that can be.

#include <cerrno>

#include <gtest/gtest.h>

#include "files/errno_map.h"
#include "files/open_files.h"
#include "files/system_calls.h"
#include "tablefile/table_file.h"
#include "tests/system_call_faults.h"
#include "tests/test_support.h"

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

// Every call of the layer is asked again when a signal interrupts it, so an
// interruption never reaches the program as a failure; close is not asked
// again (the descriptor is gone whatever it says).
TEST(SystemCallLayer, InterruptedCallsAreAskedAgain) {
  const testing::TempDir dir;
  const std::string name = (dir / "TABLE.DBF").string();
  testing::write_file(name, std::string(300, 'x'));
  // Opens, locks, reads, writes and flushes the table; how often each call
  // was asked for.
  const auto use_table = [&](SystemCall call, bool interrupted) {
    testing::FaultyCalls faults;
    if (interrupted) faults.fail(call, 1, EINTR);
    OpenFiles files;
    open_for_conversion(files, name, 2);
    EXPECT_EQ(read_bytes(files, 2, 200, 3), "xxx");
    write_run(files, 2, 11, "abc");
    flush_table(files, 2);
    files.close_all_or_raise();
    files.release_lock();
    return faults.count(call);
  };
  const SystemCall calls[] = {SystemCall::Open,  SystemCall::Lock,   SystemCall::Fstat,
                              SystemCall::Pread, SystemCall::Pwrite, SystemCall::Fdatasync};
  for (const SystemCall call : calls) {
    SCOPED_TRACE(static_cast<int>(call));
    // The same work without the interruption asks one time less.
    EXPECT_EQ(use_table(call, true), use_table(call, false) + 1);
  }
  EXPECT_EQ(testing::read_file(name).substr(10, 3), "abc");  // positions count from 1
}

// A refusal keeps the system's own reason beside the error number it maps to.
TEST(SystemCallLayer, RaisedErrorsKeepTheSystemsReason) {
  struct Case {
    const char* name;
    SystemCall call;
    int errnum;
    int number;
  };
  const Case cases[] = {
      {"open refused", SystemCall::Open, EACCES, err::kPathFileAccessError},
      {"read fails", SystemCall::Pread, EIO, err::kDeviceIoError},
      {"write finds the disk full", SystemCall::Pwrite, ENOSPC, err::kDiskFull},
      {"flush fails", SystemCall::Fdatasync, EIO, err::kDeviceIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    const std::string name = (dir / "TABLE.DBF").string();
    testing::write_file(name, std::string(300, 'x'));
    testing::FaultyCalls faults;
    faults.fail(c.call, 1, c.errnum, "TABLE.DBF");
    OpenFiles files;
    try {
      open_for_conversion(files, name, 2);
      read_bytes(files, 2, 10, 3);
      write_run(files, 2, 11, "abc");
      flush_table(files, 2);
      ADD_FAILURE() << "nothing raised";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_EQ(e.cause(), c.errnum);
    }
    files.close_all_quietly();
  }
}

}  // namespace
}  // namespace kestrand
