// The system calls of a dry run: reads are real; creating, writing, cutting
// short, flushing and removing stay in memory, where later calls of the same
// run find them; a lock is tested, never taken; a FIFO or a device is never
// opened for reading. Every case looks at the disk afterwards: unchanged.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/dry_calls.h"
#include "files/system_calls.h"
#include "tests/test_support.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class DryCallsTest : public ::testing::Test {
 protected:
  DryCallsTest() : in_use_(calls_) {}

  testing::WorkingDir dir_;
  DryCalls calls_;
  SystemCallsInUse in_use_;
};

std::string pread_all(int fd, std::size_t size, off_t offset) {
  std::string bytes(size, '?');
  const ssize_t got = sys::pread(fd, bytes.data(), size, offset);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

bool pwrite_ok(int fd, const std::string& bytes, off_t offset) {
  std::size_t done = 0;
  return sys::pwrite_all(fd, bytes.data(), bytes.size(), offset, done);
}

TEST_F(DryCallsTest, ACreatedFileLivesInMemoryForTheRestOfTheRun) {
  const int fd = sys::open("NEW.DBF", O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(fs::exists("NEW.DBF"));  // nothing on the disk
  EXPECT_EQ(sys::open("NEW.DBF", O_WRONLY | O_CREAT | O_EXCL, 0666), -1);
  EXPECT_EQ(errno, EEXIST);
  // The run's look-ups find it: by name, in its directory, as a regular file.
  struct stat st {};
  ASSERT_EQ(sys::lstat("NEW.DBF", st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  std::vector<std::string> names;
  sys::list_directory(".", names);
  EXPECT_NE(std::find(names.begin(), names.end(), "NEW.DBF"), names.end());

  // Opened again, it holds what was written, and its size follows.
  EXPECT_EQ(sys::close(fd), 0);
  const int again = sys::open("NEW.DBF", O_RDWR);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(pwrite_ok(again, "HEADER", 0));
  EXPECT_EQ(sys::fdatasync(again), 0);
  EXPECT_TRUE(pwrite_ok(again, std::string(100, 'r'), 20000));  // a record: counted, not kept
  ASSERT_EQ(sys::fstat(again, st), 0);
  EXPECT_EQ(st.st_size, 20100);
  EXPECT_EQ(pread_all(again, 6, 0), "HEADER");
  EXPECT_EQ(pread_all(again, 4, 20000), std::string(4, '\0'));
  EXPECT_EQ(sys::ftruncate(again, 0), 0);
  ASSERT_EQ(sys::fstat(again, st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(sys::close(again), 0);
  // Removed again, it is gone from the run too.
  EXPECT_EQ(sys::unlink("NEW.DBF"), 0);
  EXPECT_NE(sys::lstat("NEW.DBF", st), 0);
  EXPECT_FALSE(fs::exists("NEW.DBF"));
}

TEST_F(DryCallsTest, AnExistingFileIsReadForRealAndWrittenInMemory) {
  const std::string original = "0123456789";
  write_file("T.DBF", original);
  const int fd = sys::open("T.DBF", O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(pwrite_ok(fd, "ab", 4));
  EXPECT_TRUE(pwrite_ok(fd, "xy", 12));  // past the end: the size grows, the gap reads as zeros
  EXPECT_EQ(pread_all(fd, 20, 0), std::string("0123ab6789\0\0xy", 14));
  struct stat st {};
  ASSERT_EQ(sys::fstat(fd, st), 0);
  EXPECT_EQ(st.st_size, 14);
  ASSERT_EQ(sys::stat("T.DBF", st), 0);  // by name too
  EXPECT_EQ(st.st_size, 14);
  EXPECT_EQ(sys::fsync(fd), 0);
  EXPECT_EQ(sys::ftruncate(fd, 2), 0);
  EXPECT_EQ(sys::close(fd), 0);
  // A later open of the same run finds what the run wrote.
  const int again = sys::open("T.DBF", O_RDONLY);
  EXPECT_EQ(pread_all(again, 20, 0), "01");
  sys::close(again);
  // A file the run did not create is never removed.
  EXPECT_NE(sys::unlink("T.DBF"), 0);
  EXPECT_EQ(read_file("T.DBF"), original);
  // Permissions refuse as they would: a write through a descriptor opened
  // only for reading.
  const int reading = sys::open("T.DBF", O_RDONLY);
  EXPECT_FALSE(pwrite_ok(reading, "z", 0));
  EXPECT_EQ(errno, EBADF);
  sys::close(reading);
}

TEST_F(DryCallsTest, ALockIsTestedNeverTaken) {
  write_file("T.DBF", "abc");
  struct Case {
    const char* name;
    short held;       // another process's lock on the file (-1: none)
    short asked;      // the lock the run asks for
    bool refused;
  };
  const Case cases[] = {
      {"no lock held", -1, F_WRLCK, false},
      {"a shared lock held, a shared one asked", F_RDLCK, F_RDLCK, false},
      {"a shared lock held, an exclusive one asked", F_RDLCK, F_WRLCK, true},
      {"an exclusive lock held", F_WRLCK, F_RDLCK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another open of the file description stands for another process.
    const int other = ::open("T.DBF", O_RDWR | O_CLOEXEC);
    if (c.held != -1) {
      struct flock lock {};
      lock.l_type = c.held;
      ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
    }
    const int fd = sys::open("T.DBF", O_RDWR);
    struct flock request {};
    request.l_type = c.asked;
    EXPECT_EQ(sys::lock(fd, request) != 0, c.refused);
    if (c.refused) {
      EXPECT_EQ(errno, EAGAIN);
    }
    // Nothing was taken: any lock may still be had.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    ::close(other);
    const int third = ::open("T.DBF", O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::fcntl(third, F_OFD_SETLK, &probe), 0);
    ::close(third);
    sys::close(fd);
  }
}

TEST_F(DryCallsTest, AFifoOrADeviceIsNeverOpenedForReading) {
  ASSERT_EQ(::mkfifo("PRODUCTS.TXT", 0600), 0);
  fs::create_symlink("/dev/zero", "ZERO.TXT");
  for (const char* name : {"PRODUCTS.TXT", "ZERO.TXT"}) {
    SCOPED_TRACE(name);
    const int fd = sys::open(name, O_RDONLY);  // a FIFO without a writer: no wait
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(sys::fstat(fd, st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));  // it says what it is
    char byte = 'x';
    EXPECT_EQ(sys::read(fd, &byte, 1), 0);  // and gives nothing
    EXPECT_EQ(calls_.take_left_unread(), std::vector<std::string>{name});
    sys::close(fd);
  }
}

TEST_F(DryCallsTest, TheWatcherSeesEveryByteReadOnceTheRestAtTheClose) {
  const std::string text(100000, 't');
  write_file("E.TXT", text);
  std::string seen;
  calls_.watch_reads([&seen](const unsigned char* bytes, std::size_t size) {
    seen.append(reinterpret_cast<const char*>(bytes), size);
  });
  const int fd = sys::open("E.TXT", O_RDONLY);
  char block[1000];
  ASSERT_EQ(sys::read(fd, block, sizeof block), 1000);
  EXPECT_EQ(seen.size(), 1000u);
  sys::close(fd);
  EXPECT_EQ(seen, text);
  // An export opened and never read is not read at its close.
  seen.clear();
  sys::close(sys::open("E.TXT", O_RDONLY));
  EXPECT_EQ(seen, "");
}

}  // namespace
}  // namespace kestrand
