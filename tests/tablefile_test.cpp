// Table files on real files, opened as a conversion opens them: creation,
// reads and runs of bytes written at 1-based positions, the order of the
// checks, the access granted at open, a full disk, positions past the last.
// Cases that need another user, a file size limit or a mount run in a forked
// child, which reports its failed checks back through a pipe.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "errors/error.h"
#include "files/open_files.h"
#include "tests/test_support.h"
#include "tablefile/table_file.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using testing::Checks;
using testing::InputStandIn;
using testing::become_unprivileged;
using testing::error_of;
using testing::in_child;
using testing::open_handles;
using testing::read_file;
using testing::skip;
using testing::write_file;

// The byte at `position`, 0 to 255 (0 past the end).
int read_byte(OpenFiles& files, int number, std::int64_t position) {
  return static_cast<unsigned char>(read_bytes(files, number, position, 1)[0]);
}

// Each test runs in a fresh current directory (the table file's names are
// relative to it), open to other users so that an unprivileged child can
// work in it.
class TableFileTest : public ::testing::Test {
 protected:
  void TearDown() override { files_.close_all_quietly(); }

  testing::WorkingDir dir_;
  OpenFiles files_;
};

// In a child: a private mount namespace with a tmpfs at `where`.
std::string mount_tmpfs(const char* where, const char* options) {
  if (::unshare(CLONE_NEWNS) != 0) return skip("no private mount namespace");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return skip("cannot make mounts private");
  }
  if (::mount("tmpfs", where, "tmpfs", 0, options) != 0) return skip("cannot mount a tmpfs");
  return {};
}

// --- Creating, reading, writing ------------------------------------------

TEST_F(TableFileTest, MissingFileIsCreatedEmptyAndStaysEmptyUntilWritten) {
  const mode_t old_mask = ::umask(022);
  open_for_conversion(files_, "NEW.DBF", 2);
  ::umask(old_mask);

  ASSERT_TRUE(fs::exists("NEW.DBF"));
  EXPECT_EQ(fs::status("NEW.DBF").permissions(), fs::perms(0644));
  EXPECT_EQ(files_.find(2)->kind(), FileKind::Table);
  EXPECT_EQ(read_byte(files_, 2, 5), 0);
  EXPECT_EQ(read_byte(files_, 2, 6), 0);
  EXPECT_EQ(fs::file_size("NEW.DBF"), 0u);

  // Position 258 of the empty file: the file grows to exactly 258 bytes.
  write_run(files_, 2, 258, "\x0D");
  EXPECT_EQ(fs::file_size("NEW.DBF"), 258u);
  EXPECT_EQ(read_byte(files_, 2, 258), 0x0D);
  // Positions 5 and 6 are then replaced in place.
  write_run(files_, 2, 5, "\x02\x01");
  const std::string bytes = read_file("NEW.DBF");
  ASSERT_EQ(bytes.size(), 258u);
  EXPECT_EQ(bytes.substr(4, 2), std::string("\x02\x01"));
  EXPECT_EQ(bytes.back(), '\x0D');
}

TEST_F(TableFileTest, ExistingFileIsNeverShortenedAndReadsBeyondItsEndGiveZero) {
  std::string original(300, '\0');
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(255 - i % 256);
  write_file("OLD.DBF", original);

  open_for_conversion(files_, "OLD.DBF", 2);
  EXPECT_EQ(read_byte(files_, 2, 1), 255);  // a high byte reads as 255, not negative
  EXPECT_EQ(read_byte(files_, 2, 300), static_cast<unsigned char>(original[299]));
  EXPECT_EQ(read_byte(files_, 2, 301), 0);
  EXPECT_EQ(read_byte(files_, 2, 1000), 0);
  files_.close_all_or_raise();
  EXPECT_EQ(read_file("OLD.DBF"), original);

  // Writing one byte leaves every other byte as it was.
  open_for_conversion(files_, "OLD.DBF", 2);
  write_run(files_, 2, 150, "*");
  files_.close_all_or_raise();
  original[149] = '*';
  EXPECT_EQ(read_file("OLD.DBF"), original);
}

TEST_F(TableFileTest, NothingIsCachedBetweenCallsOrAcrossNumbers) {
  write_file("T.DBF", "abc");
  open_for_conversion(files_, "T.DBF", 2);
  open_for_conversion(files_, "T.DBF", 3);  // the same file under another number
  write_run(files_, 2, 2, "B");
  EXPECT_EQ(read_byte(files_, 3, 2), 'B');
  write_file("T.DBF", "XYZ");  // another writer, behind the open files' backs
  EXPECT_EQ(read_byte(files_, 2, 1), 'X');
  EXPECT_EQ(read_byte(files_, 3, 3), 'Z');
}

TEST_F(TableFileTest, UpperCaseNameFindsTheFileWhateverItsCase) {
  write_file("table.dbf", "abc");
  open_for_conversion(files_, "TABLE.DBF", 2);
  write_run(files_, 2, 1, "A");
  files_.close_all_or_raise();
  EXPECT_EQ(read_file("table.dbf"), "Abc");
  EXPECT_FALSE(fs::exists("TABLE.DBF"));
}

// --- The order of the checks ---------------------------------------------

TEST_F(TableFileTest, ByteOperationsCheckInOrder) {
  write_file("T.DBF", "abc");
  open_for_conversion(files_, "T.DBF", 2);
  files_.install(3, std::make_unique<InputStandIn>());
  // Nothing is open under 4.
  constexpr std::int64_t kBeyond = kMaxPosition + 1;

  struct Case {
    const char* what;
    std::function<void(OpenFiles&)> call;
    int error;
  };
  const Case cases[] = {
      // Position 0 or negative is 63 before the number is looked up.
      {"read position 0, no file", [](OpenFiles& f) { read_byte(f, 4, 0); }, 63},
      {"read position -1, input file", [](OpenFiles& f) { read_byte(f, 3, -1); }, 63},
      {"write at 0, number 0", [](OpenFiles& f) { write_run(f, 0, 0, "A"); }, 63},
      {"run at 0, no file", [](OpenFiles& f) { write_run(f, 4, 0, "AB"); }, 63},
      {"empty run at 0", [](OpenFiles& f) { write_run(f, 4, 0, ""); }, 63},
      // Then the number.
      {"read, no file", [](OpenFiles& f) { read_byte(f, 4, 1); }, 52},
      {"read, number 0", [](OpenFiles& f) { read_byte(f, 0, 1); }, 52},
      {"write, number 256", [](OpenFiles& f) { write_run(f, 256, 1, "A"); }, 52},
      {"run, no file", [](OpenFiles& f) { write_run(f, 4, 1, "x"); }, 52},
      {"read, input file", [](OpenFiles& f) { read_byte(f, 3, 1); }, 54},
      {"run, input file", [](OpenFiles& f) { write_run(f, 3, 1, "x"); }, 54},
      // Then a position no file reaches.
      {"read beyond the last position", [&](OpenFiles& f) { read_byte(f, 2, kBeyond); }, 63},
      {"run beyond the last position", [&](OpenFiles& f) { write_run(f, 2, kBeyond, "x"); }, 63},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { c.call(files_); }), c.error) << c.what;
  }
  // None of it touched the table file, which is still open.
  EXPECT_EQ(read_byte(files_, 2, 1), 'a');
  EXPECT_EQ(read_file("T.DBF"), "abc");
}

TEST_F(TableFileTest, OpenChecksNameAndNumberBeforeAskingTheFileSystem) {
  fs::create_directory("ADIR");
  write_file("AFILE", "");
  struct Case {
    const char* name;
    int number;
    int error;
  };
  const Case cases[] = {
      {"", 2, 52},
      {"A*B.DBF", 2, 64},
      {"A?.DBF", 2, 64},
      {"A*B.DBF", 256, 64},  // the name is checked before the number
      {"T.DBF", 0, 52},
      {"T.DBF", 256, 52},
      {"NODIR/T.DBF", 2, 76},
      {"AFILE/T.DBF", 2, 76},  // a file where a directory should be
      {"ADIR", 2, 75},         // a directory under the table's name
      {"adir", 2, 75},         // ... found whatever its case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { open_for_conversion(files_, c.name, c.number); }), c.error)
        << '"' << c.name << "\" as " << c.number;
    EXPECT_FALSE(files_.any_open()) << c.name;
  }
  EXPECT_FALSE(fs::exists("T.DBF"));
}

TEST_F(TableFileTest, OpeningANumberInUseKeepsTheFileOpenUnderIt) {
  write_file("FIRST.DBF", "abc");
  open_for_conversion(files_, "FIRST.DBF", 2);
  EXPECT_EQ(error_of([&] { open_for_conversion(files_, "SECOND.DBF", 2); }),
            err::kFileAlreadyOpen);
  EXPECT_FALSE(fs::exists("SECOND.DBF"));  // refused before the file system was asked

  write_run(files_, 2, 1, "A");
  EXPECT_EQ(read_byte(files_, 2, 3), 'c');
  EXPECT_EQ(read_file("FIRST.DBF"), "Abc");
}

// --- Access granted at open ----------------------------------------------

TEST_F(TableFileTest, LesserAccessOpensAndRefusesWhatItDoesNotAllow) {
  write_file("RO.DBF", "abc");
  write_file("WO.DBF", "abc");
  fs::permissions("RO.DBF", fs::perms(0444));
  fs::permissions("WO.DBF", fs::perms(0222));

  EXPECT_CHILD_PASSED(in_child([] {
    if (std::string why = become_unprivileged(); !why.empty()) return why;
    Checks c;
    OpenFiles files;

    // Reading only: reads work, every write is 75 and the file stays open.
    c.expect_error([&] { open_for_conversion(files, "RO.DBF", 2); }, 0, "open read-only file");
    c.expect(read_byte(files, 2, 2) == 'b', "read a read-only file");
    c.expect_error([&] { require_writable(files, 2); }, 75, "may only be read");
    c.expect_error([&] { write_run(files, 2, 1, "X"); }, 75, "first write");
    c.expect_error([&] { write_run(files, 2, 1, "XY"); }, 75, "run");
    c.expect(files.find(2) != nullptr && read_byte(files, 2, 1) == 'a', "still open after 75");

    // Writing only: writes work, reads are 75.
    c.expect_error([&] { open_for_conversion(files, "WO.DBF", 3); }, 0, "open write-only file");
    c.expect_error([&] { read_byte(files, 3, 1); }, 75, "read a write-only file");
    c.expect_error([&] { write_run(files, 3, 1, "X"); }, 0, "write a write-only file");
    c.expect_error([&] { write_run(files, 3, 4, "YZ"); }, 0, "run into a write-only file");
    c.expect(files.find(3) != nullptr, "write-only file still open");
    return c.failures;
  }));
  EXPECT_EQ(read_file("RO.DBF"), "abc");
  fs::permissions("WO.DBF", fs::perms(0644));
  EXPECT_EQ(read_file("WO.DBF"), "XbcYZ");
}

TEST_F(TableFileTest, ReadOnlyFileSystemAndFullDirectory) {
  fs::create_directory("m");
  EXPECT_CHILD_PASSED(in_child([] {
    // Room for the root directory and one file.
    if (std::string why = mount_tmpfs("m", "nr_inodes=2"); !why.empty()) return why;
    Checks c;
    OpenFiles files;

    c.expect_error([&] { open_for_conversion(files, "m/T.DBF", 2); }, 0, "create the one file");
    c.expect_error([&] { write_run(files, 2, 1, "abc"); }, 0, "write it");
    files.close_all_quietly();
    c.expect_error([&] { open_for_conversion(files, "m/U.DBF", 3); }, 67, "directory full");
    c.expect(files.find(3) == nullptr, "number free after 67");

    if (::mount(nullptr, "m", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return skip("cannot remount read-only");
    }
    // Opened read-only because the medium is; a write is "Permission denied".
    c.expect_error([&] { open_for_conversion(files, "m/T.DBF", 2); }, 0, "open on read-only fs");
    c.expect(read_byte(files, 2, 3) == 'c', "read on read-only fs");
    c.expect_error([&] { write_run(files, 2, 1, "AB"); }, 70, "run on read-only fs");
    c.expect(files.find(2) != nullptr, "still open after 70");
    c.expect_error([&] { open_for_conversion(files, "m/NEW.DBF", 4); }, 75,
                   "create on read-only fs");
    return c.failures;
  }));
}

// --- Disk full -----------------------------------------------------------

constexpr std::size_t kRoom = 8192;

// Fills `path` (on a file system with room for kRoom bytes of it) and checks
// what a full disk does to the open table file.
std::string check_disk_full(const std::string& path) {
  Checks c;
  OpenFiles files;
  const long handles = open_handles();
  std::string image(kRoom, '\0');
  for (std::size_t i = 0; i < kRoom; ++i) image[i] = static_cast<char>('A' + i % 26);

  c.expect_error([&] { open_for_conversion(files, path, 2); }, 0, "open");
  c.expect_error([&] { open_for_conversion(files, "OTHER.DBF", 3); }, 0, "open another file");
  c.expect_error([&] { write_run(files, 2, 1, image); }, 0, "fill the room");
  c.expect_error([&] { write_run(files, 2, kRoom + 1, "x"); }, 61, "one byte more");

  // The open table file is gone, its handle released; the other stays.
  c.expect(files.find(2) == nullptr, "number 2 free after 61");
  c.expect_error([&] { read_byte(files, 2, 1); }, 52, "read under the freed number");
  c.expect(files.find(3) != nullptr, "file 3 still open");
  c.expect_error([&] { files.close_all_or_raise(); }, 0, "close all");
  files.release_lock();
  c.expect(open_handles() == handles, "every handle released");
  c.expect(read_file(path) == image, "bytes written before are kept");

  // The number opens again; a run that crosses the end of the room keeps
  // the bytes that fitted.
  c.expect_error([&] { open_for_conversion(files, path, 2); }, 0, "open again");
  c.expect(read_byte(files, 2, kRoom) == image.back(), "read after reopening");
  c.expect_error([&] { write_run(files, 2, kRoom - 9, "0123456789abcdefghij"); }, 61,
                 "run across the end");
  c.expect(files.find(2) == nullptr, "number 2 free after a run's 61");
  image.replace(kRoom - 10, 10, "0123456789");
  c.expect(read_file(path) == image, "the part of the run that fitted is kept");
  return c.failures;
}

TEST_F(TableFileTest, DiskFullByFileSizeLimit) {
  EXPECT_CHILD_PASSED(in_child([] {
    // Past the limit a write fails with EFBIG instead of a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kRoom, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return skip("cannot limit the file size");
    return check_disk_full("T.DBF");
  }));
}

TEST_F(TableFileTest, DiskFullOnSmallFileSystem) {
  fs::create_directory("m");
  EXPECT_CHILD_PASSED(in_child([] {
    const std::string options = "size=" + std::to_string(kRoom);
    if (std::string why = mount_tmpfs("m", options.c_str()); !why.empty()) return why;
    return check_disk_full("m/T.DBF");
  }));
}

// --- Runs ----------------------------------------------------------------

TEST_F(TableFileTest, RunsLandAtTheirPositions) {
  struct Case {
    std::int64_t position;
    std::string_view bytes;
    std::string_view result;
  };
  const Case cases[] = {
      {3, "abc", "01abc56789"},
      {9, "abcd", "01234567abcd"},                      // over the end
      {15, "xy", std::string_view("0123456789\0\0\0\0xy", 16)},  // past the end
      {1, "", "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "run at " << c.position);
    write_file("RUN.DBF", "0123456789");
    open_for_conversion(files_, "RUN.DBF", 2);
    write_run(files_, 2, c.position, c.bytes);
    files_.close_all_or_raise();
    files_.release_lock();
    EXPECT_EQ(read_file("RUN.DBF"), c.result);
  }
}

TEST_F(TableFileTest, RunPastTheLastPositionWritesWhatFitsThenRaises63) {
  // A sparse file: only the last bytes are ever stored.
  open_for_conversion(files_, "RUN.DBF", 2);
  const int run_error = error_of([&] { write_run(files_, 2, kMaxPosition - 1, "abcd"); });
  if (run_error == err::kDiskFull) GTEST_SKIP() << "this file system holds no 2 GiB file";
  EXPECT_EQ(run_error, err::kBadRecordNumber);
  ASSERT_NE(files_.find(2), nullptr);  // 63 leaves the file open
  EXPECT_EQ(read_bytes(files_, 2, kMaxPosition - 1, 2), "ab");
  EXPECT_EQ(fs::file_size("RUN.DBF"), static_cast<std::uintmax_t>(kMaxPosition));
}

// --- Close all files -----------------------------------------------------

// The handle of the open file for `path`, found through /proc.
int handle_of(const fs::path& path) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == path) return std::stoi(entry.path().filename());
  }
  return -1;
}

TEST_F(TableFileTest, RefusedCloseFreesTheNumberAndLeavesLaterFilesOpen) {
  open_for_conversion(files_, "A.DBF", 2);
  open_for_conversion(files_, "B.DBF", 3);
  // Pull the handle of file 2 from under it: its close is then refused.
  const int handle = handle_of(dir_.path() / "A.DBF");
  ASSERT_GE(handle, 0);
  ASSERT_EQ(::close(handle), 0);

  EXPECT_EQ(error_of([&] { files_.close_all_or_raise(); }), err::kPathFileAccessError);
  EXPECT_EQ(files_.find(2), nullptr);
  EXPECT_NE(files_.find(3), nullptr);
  EXPECT_EQ(error_of([&] { files_.close_all_or_raise(); }), 0);
  EXPECT_FALSE(files_.any_open());
}

}  // namespace
}  // namespace kestrand
