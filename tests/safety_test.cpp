// What must not be lost when real faults meet a conversion: a failing count
// write or flush (injected with strace), a second run on the same table, a
// table of another layout or already past the count the header can go on
// from, and the exit status that tells an unattended caller how it went.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kestrand {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::kInvoicesShape;
using testing::read_file;
using testing::run_program;
using testing::write_file;

using testing::kBell;
using testing::kMenu;
const std::string kConverted = "PRODUCTS FILE CONVERTED\r\n";

using testing::kProductsHeader;
using testing::kProductsRecord;
using testing::products_export;
using testing::products_header;
using testing::table_header;
using testing::products_record;
using testing::stored_count;
using testing::locked;
using testing::strace_works;
using testing::under_strace;



// Runs the program under strace, tracing only the calls on `path`, with
// `inject` applied to them.
RunResult run_injected(const TempDir& dir, const std::string& keys, const std::string& path,
                       const std::string& inject, const std::string& log = "/dev/null") {
  return run_program(dir.path(), keys, under_strace({"-o", log, "-P", path, "-e", "inject=" + inject}));
}

// --- The count: stored whole, after the records are on disk ----------------

TEST(Safety, CountIsStoredWholeAfterTheRecordsAreFlushed) {
  if (!strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  // A stored count of 255 plus one record is 256: both count bytes change.
  struct Case {
    const char* name;
    std::string inject;  // on the calls that touch PRODUCTS.DBF
    std::string out;
    int exit_code;
    unsigned count;  // stored afterwards
  };
  const Case cases[] = {
      {"count write fails", "pwrite64:error=EIO:when=2", kMenu + kBell + kMenu, 3, 255},
      {"flush before the count fails", "fdatasync:error=EIO:when=1", kMenu + kBell + kMenu, 3, 255},
      {"flush finds the disk full", "fdatasync:error=ENOSPC:when=1", kMenu + kBell + kMenu, 3, 255},
      {"a file that cannot be flushed", "fdatasync:error=EINVAL", kMenu + kConverted + kMenu, 0, 256},
      {"fstat interrupted by a signal", "%fstat,%stat,%lstat:error=EINTR:when=2..3", kMenu + kConverted + kMenu, 0,
       256},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string old_records(255u * kProductsRecord, 'o');
    write_file(dir / "PRODUCTS.TXT", products_export(1));
    write_file(dir / "PRODUCTS.DBF", products_header(255) + old_records);
    const RunResult r = run_injected(dir, "2\x1b", "PRODUCTS.DBF", c.inject);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    const std::string table = read_file(dir / "PRODUCTS.DBF");
    EXPECT_EQ(stored_count(table), c.count) << c.name;
    // The record itself is in its slot whatever became of the count.
    EXPECT_EQ(table.substr(kProductsHeader + old_records.size()), products_record(0)) << c.name;
  }

  // The same interruption while the export is opened.
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", products_export(1));
  write_file(dir / "PRODUCTS.DBF", products_header(0));
  const RunResult r = run_injected(dir, "2\x1b", "PRODUCTS.TXT", "%fstat,%stat,%lstat:error=EINTR:when=2..3");
  EXPECT_EQ(r.out, kMenu + kConverted + kMenu);
}

TEST(Safety, CountIsOneWriteAndFlushesComeBeforeAndAfterIt) {
  if (!strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", products_export(3));
  write_file(dir / "PRODUCTS.DBF", products_header(255) + std::string(255u * kProductsRecord, 'o'));
  const std::string log = (dir / "trace").string();
  run_program(dir.path(), "2\x1b",
              under_strace({"-o", log, "-P", "PRODUCTS.DBF", "-e", "trace=pwrite64,fdatasync"}));
  std::vector<std::string> calls;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("pwrite") != std::string::npos && line.find(", 4)") != std::string::npos) calls.push_back("count");
    if (line.find("pwrite") != std::string::npos && line.find(", 5)") != std::string::npos) calls.push_back("count byte");
    if (line.find("fdatasync(") != std::string::npos) calls.push_back("flush");
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"flush", "count", "flush"})) << read_file(log);
  EXPECT_EQ(stored_count(read_file(dir / "PRODUCTS.DBF")), 258u);
}

// --- Tables the conversion must not write into ------------------------------

TEST(Safety, TablesOfAnotherLayoutOrPastTheCountAreRefusedUnchanged) {
  struct Case {
    const char* name;
    std::string table;
    std::string report;  // the fatal report of the first conversion of a run
  };
  // An INVOICES header under the PRODUCTS name, and a longer header.
  const std::string invoices = table_header(kInvoicesShape, 0, 'i');
  const Case cases[] = {
      {"an INVOICES table", invoices + std::string(1258, 'r'),
       "\r\nBad file mode in line 515 of module KESTRAND at address 0001:0030\r\n"},
      {"a longer header", products_header(0, 225, 83) + std::string(32, 'd'),
       "\r\nBad file mode in line 515 of module KESTRAND at address 0001:0030\r\n"},
      {"a count of 70,000", products_header(70000) + std::string(3u * kProductsRecord, 'r'),
       "\r\nIllegal function call in line 515 of module KESTRAND at address 0001:0030\r\n"},
      {"another layout and past the count: the layout first", products_header(70000, 225, 83),
       "\r\nBad file mode in line 515 of module KESTRAND at address 0001:0030\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "PRODUCTS.TXT", products_export(2));
    write_file(dir / "PRODUCTS.DBF", c.table);
    const RunResult r = run_program(dir.path(), "2\x1b");
    EXPECT_EQ(r.out, kMenu + c.report) << c.name;
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(read_file(dir / "PRODUCTS.DBF"), c.table) << c.name;
  }

  // Under the trap of an earlier conversion the refusal is a bell.
  TempDir dir;
  write_file(dir / "CUSTOMER.TXT", "C1,n,a,b,c,st,z\r\n");
  write_file(dir / "PRODUCTS.TXT", products_export(2));
  write_file(dir / "PRODUCTS.DBF", invoices);
  const RunResult r = run_program(dir.path(), "12\x1b");
  EXPECT_EQ(r.out, kMenu + "CUSTOMER FILE CONVERTED\r\n" + kMenu + kBell + kMenu);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(read_file(dir / "PRODUCTS.DBF"), invoices);
}

TEST(Safety, TableCreatedEmptyTakesTwoConversions) {
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", products_export(2));
  EXPECT_EQ(run_program(dir.path(), "2\x1b").exit_code, 0);
  const RunResult r = run_program(dir.path(), "2\x1b");
  EXPECT_EQ(r.out, kMenu + kConverted + kMenu);
  EXPECT_EQ(r.exit_code, 0);
  const std::string table = read_file(dir / "PRODUCTS.DBF");
  EXPECT_EQ(stored_count(table), 4u);
  EXPECT_EQ(table.substr(kProductsHeader),
            products_record(0) + products_record(1) + products_record(0) + products_record(1));
}

// --- One conversion at a time per table --------------------------------------


TEST(Safety, TableHeldByAnotherProgramIsRefusedWith70) {
  TempDir dir;
  const std::string table = products_header(0);
  write_file(dir / "PRODUCTS.TXT", products_export(2));
  write_file(dir / "PRODUCTS.DBF", table);
  // Another program's record lock on the table.
  const int fd = ::open((dir / "PRODUCTS.DBF").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);

  const RunResult r = run_program(dir.path(), "2\x1b");
  EXPECT_EQ(r.out, kMenu + "\r\nPermission denied in line 515 of module KESTRAND at address 0003:0010\r\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(dir / "PRODUCTS.DBF"), table);
  ::close(fd);
  // Released, the table converts.
  EXPECT_EQ(run_program(dir.path(), "2\x1b").out, kMenu + kConverted + kMenu);
}

TEST(Safety, SecondRunWhileTheFirstHoldsTheTable) {
  if (!strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", products_export(50));
  write_file(dir / "PRODUCTS.DBF", products_header(0));
  // The first run stops for a while at its first record write, table held.
  const auto first = testing::start_program(
      dir.path(), "2\x1b",
      under_strace({"-o", "/dev/null", "-P", "PRODUCTS.DBF", "-e", "inject=pwrite64:delay_enter=1500000:when=1"},
                   "first"));
  const std::string table = (dir / "PRODUCTS.DBF").string();
  ASSERT_TRUE(testing::poll_until([&] { return locked(table); }));
  const std::string before = read_file(table);

  const RunResult second = run_program(dir.path(), "2\x1b");
  EXPECT_EQ(second.out, kMenu + "\r\nPermission denied in line 515 of module KESTRAND at address 0003:0010\r\n");
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(read_file(table), before);

  const RunResult done = testing::finish_program(first);
  EXPECT_EQ(done.out, kMenu + kConverted + kMenu);
  EXPECT_EQ(done.exit_code, 0);
  std::string expected = products_header(50);
  for (int i = 0; i < 50; ++i) expected += products_record(i);
  EXPECT_EQ(read_file(table), expected);
  EXPECT_FALSE(locked(table));  // given up with the count stored
}

TEST(Safety, TwoRunsStartedTogetherNeverLoseOrMixRecords) {
  constexpr int kRecords = 3000;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    write_file(dir / "PRODUCTS.DBF", products_header(0));
    // Each run converts its own export, from a directory of its own that
    // links the one table.
    std::vector<testing::Started> runs;
    for (const char run : {'A', 'B'}) {
      const auto sub = dir.path() / std::string(1, run);
      std::filesystem::create_directory(sub);
      write_file(sub / "PRODUCTS.TXT", products_export(kRecords, run));
      std::filesystem::create_hard_link(dir / "PRODUCTS.DBF", sub / "PRODUCTS.DBF");
    }
    for (const char run : {'A', 'B'}) runs.push_back(testing::start_program(dir.path() / std::string(1, run), "2\x1b"));

    std::string expected = "";
    int completed = 0;
    const char names[] = {'A', 'B'};
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const RunResult r = testing::finish_program(runs[i]);
      if (r.exit_code == 0) {
        EXPECT_EQ(r.out, kMenu + kConverted + kMenu);
        for (int k = 0; k < kRecords; ++k) expected += products_record(k, names[i]);
        ++completed;
      } else {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, kMenu + "\r\nPermission denied in line 515 of module KESTRAND at address 0003:0010\r\n");
      }
    }
    EXPECT_GE(completed, 1);
    const std::string table = read_file(dir / "PRODUCTS.DBF");
    EXPECT_EQ(stored_count(table), static_cast<unsigned>(completed * kRecords));
    // Whichever run came first, its records come first, whole.
    const std::string records = table.substr(kProductsHeader);
    if (completed == 2 && records.substr(1, 2) != "P0") ADD_FAILURE() << "records do not start a run";
    if (completed == 2 && records[16] == 'B') {
      std::string swapped = expected.substr(expected.size() / 2) + expected.substr(0, expected.size() / 2);
      expected.swap(swapped);
    }
    EXPECT_TRUE(records == expected) << "the counted records are not the runs' records, whole and in order";
  }
}

}  // namespace
}  // namespace kestrand
