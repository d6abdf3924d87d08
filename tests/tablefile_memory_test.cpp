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
#include "tests/failing_allocator.h"
#include "tests/test_support.h"
#include "files/open_files.h"
#include "tablefile/table_file.h"

namespace kestrand {
namespace {

using testing::FailAllocation;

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
        open_for_conversion(files, name, 2);
        opened = true;
      } catch (const Error& e) {
        number = e.number();
        where = e.site();
      }
    }
    if (opened) break;
    EXPECT_EQ(number, err::kOutOfMemory);
    EXPECT_EQ(where, site::kOpenTable);
    EXPECT_EQ(files.find(2), nullptr);
    EXPECT_EQ(testing::open_handles(), before);
  }
  ASSERT_TRUE(opened);
  EXPECT_EQ(read_bytes(files, 2, 3, 1), "c");
  files.close_all_or_raise();
}

}  // namespace
}  // namespace kestrand
