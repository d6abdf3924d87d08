// The table file when memory runs out at open: 7, the number stays free and
// no handle is left behind, whichever allocation of the open fails. This
// program replaces the global allocator so that the n-th request from a
// given moment can be made to fail.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "errors/error.h"
#include "tests/test_support.h"
#include "files/open_files.h"
#include "tablefile/table_file.h"

namespace {

// Requests granted before one fails; negative: none fails.
long grant_before_failing = -1;

class FailAllocation {
 public:
  explicit FailAllocation(long granted) { grant_before_failing = granted; }
  ~FailAllocation() { grant_before_failing = -1; }
};

}  // namespace

// Kept out of line so that the compiler does not pair an inlined free() with
// the operator new of a caller.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (grant_before_failing == 0) throw std::bad_alloc();
  if (grant_before_failing > 0) --grant_before_failing;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kestrand {
namespace {

TEST(TableFileMemory, OpenWithoutMemoryIsOutOfMemoryAndLeavesTheNumberFree) {
  const testing::TempDir dir;
  const std::string name = (dir.path() / "TABLE.DBF").string();
  std::ofstream(name, std::ios::binary) << "abc";

  OpenFiles files;
  const auto before = testing::open_handles();
  // Fail the first allocation of the open, then the second, and so on until
  // the open needs no more than it is granted.
  bool opened = false;
  for (long granted = 0; !opened && granted < 100; ++granted) {
    SCOPED_TRACE(granted);
    int number = 0;
    Site where{};
    {
      FailAllocation fail(granted);
      try {
        open_for_byte_access(files, name, 2);
        opened = true;
      } catch (const Error& e) {
        number = e.number();
        where = e.site();
      }
    }
    if (opened) break;
    EXPECT_EQ(number, err::kOutOfMemory);
    EXPECT_EQ(where, site::kOpenForByteAccess);
    EXPECT_EQ(files.find(2), nullptr);
    EXPECT_EQ(testing::open_handles(), before);
  }
  ASSERT_TRUE(opened);
  EXPECT_EQ(read_byte(files, 2, 3), 'c');
  files.close_all_or_raise();
}

}  // namespace
}  // namespace kestrand
