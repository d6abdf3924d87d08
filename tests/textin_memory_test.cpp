// The text field reader when storage runs out: a field's text that cannot be
// stored raises 14, an input file that cannot be created raises 7. This
// program replaces the global allocator so that large requests can be made
// to fail on demand.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "errors/error.h"
#include "files/open_files.h"
#include "textin/field_reader.h"
#include "textin/memory_source.h"
#include "textin/text_reader.h"

namespace {

// Requests of this many bytes or more fail while it is below SIZE_MAX.
std::size_t fail_from = SIZE_MAX;

class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t size) { fail_from = size; }
  ~FailLargeAllocations() { fail_from = SIZE_MAX; }
};

}  // namespace

void* operator new(std::size_t size) {
  if (size >= fail_from) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kestrand {
namespace {

TEST(TextReaderStorage, FieldTextWithoutStorageIsOutOfStringSpace) {
  MemorySource source(std::string(5000, 'x') + ",short,");
  FieldReader reader(source);
  int number = 0;
  Site where{};
  {
    FailLargeAllocations fail(2048);
    try {
      reader.read_field();
    } catch (const Error& e) {
      number = e.number();
      where = e.site();
    }
  }
  EXPECT_EQ(number, err::kOutOfStringSpace);
  EXPECT_EQ(where, site::kReadField);
  // The reader is idle again and goes on from where it stopped.
  EXPECT_FALSE(reader.at_end());
  std::string rest;
  while (!reader.at_end()) rest += reader.read_field() + "|";
  EXPECT_NE(rest.find("short|"), std::string::npos) << rest;
}

TEST(TextReaderStorage, InputFileWithoutMemoryIsOutOfMemoryAndLeavesTheNumberFree) {
  char pattern[] = "/tmp/kestrand-textin-memory-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string name = (dir / "CUSTOMER.TXT").string();
  std::ofstream(name, std::ios::binary) << "a,b\r\n";

  const auto handles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  const auto before = handles();
  OpenFiles files;
  int number = 0;
  {
    // The input file holds its read buffer of a whole block.
    FailLargeAllocations fail(FieldReader::kBlockSize);
    try {
      open_for_reading(files, name, 1);
    } catch (const Error& e) {
      number = e.number();
    }
  }
  EXPECT_EQ(number, err::kOutOfMemory);
  EXPECT_EQ(files.find(1), nullptr);
  EXPECT_EQ(handles(), before) << "the handle opened for it is released";

  open_for_reading(files, name, 1);
  EXPECT_EQ(read_next_field(files, 1), "a");
  files.close_all();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrand
