// The text field reader over in-memory bytes: when storage runs out (a
// field's text that cannot be stored raises 14, an input file that cannot
// be created raises 7), across its 64 KiB blocks, and through the views
// next_field hands out. This program replaces the global allocator so that
// large requests can be made to fail on demand.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "errors/error.h"
#include "tests/failing_allocator.h"
#include "tests/test_support.h"
#include "files/open_files.h"
#include "tests/fuzz/reference_reader.h"
#include "textin/field_reader.h"
#include "tests/memory_source.h"
#include "textin/text_reader.h"

namespace kestrand {
namespace {

using testing::FailLargeAllocations;

TEST(TextReaderStorage, FieldTextWithoutStorageIsOutOfStringSpace) {
  MemorySource source(std::string(5000, 'x') + ",short,");
  FieldReader reader(source);
  int number = 0;
  Site where{};
  {
    FailLargeAllocations fail(2048);
    try {
      read_field(reader);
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
  while (!reader.at_end()) rest += read_field(reader) + "|";
  EXPECT_NE(rest.find("short|"), std::string::npos) << rest;
}

TEST(TextReaderStorage, InputFileWithoutMemoryIsOutOfMemoryAndLeavesTheNumberFree) {
  const testing::TempDir dir;
  const std::string name = (dir.path() / "CUSTOMER.TXT").string();
  std::ofstream(name, std::ios::binary) << "a,b\r\n";

  const auto before = testing::open_handles();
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
  EXPECT_EQ(testing::open_handles(), before) << "the handle opened for it is released";

  open_for_reading(files, name, 1);
  EXPECT_EQ(export_reader(files, 1, site::kReadField).next_field(), "a");
  files.close_all_or_raise();
}

TEST(TextReaderStorage, NextFieldNeedsNoStorageForAFieldThatLiesInTheBuffer) {
  const std::string in_buffer(40, 'p');
  const std::string by_rules = "r\n" + std::string(40, 'r');  // the LF rule: read step by step
  MemorySource source("a," + in_buffer + "," + in_buffer + "," + by_rules + ",z", 0);
  FieldReader reader(source);
  ASSERT_EQ(reader.next_field(), "a");  // the whole export is in the buffer now

  bool views_whole = false;
  int work_string_error = 0;
  {
    FailLargeAllocations fail(32);  // no string longer than it holds in place
    views_whole = reader.next_field() == in_buffer && reader.next_field() == in_buffer;
    try {
      reader.next_field();  // its work string has to grow
    } catch (const Error& e) {
      work_string_error = e.number();
    }
  }
  EXPECT_TRUE(views_whole);
  EXPECT_EQ(work_string_error, err::kOutOfStringSpace);
  // The reader goes on from where the failure left it.
  std::vector<std::string> rest;
  while (!reader.at_end()) rest.emplace_back(reader.next_field());
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), "z");
}

// ---------------------------------------------------------------------------
// Whole blocks and views.

constexpr std::size_t kBlock = FieldReader::kBlockSize;

// Fields of plain letters, each ended by a comma, filling exactly `length`
// bytes.
std::string filler(std::size_t length) {
  std::string bytes;
  while (bytes.size() < length) {
    const std::size_t n = std::min<std::size_t>(length - bytes.size(), 64);
    bytes.append(n - 1, 'f');
    bytes.push_back(',');
  }
  return bytes;
}

// An outcome as a failure message shows it: long values by their length,
// their first bytes and a hash, control bytes in hex.
std::string describe(const reference::Outcome& o) {
  if (o.error != 0) return "error " + std::to_string(o.error);
  std::string shown;
  for (const char c : o.value.substr(0, 24)) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == '\\') {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 15];
    } else {
      shown += c;
    }
  }
  if (o.value.size() > 24) shown += "...";
  return "field of " + std::to_string(o.value.size()) + " bytes [" + shown + "] #" +
         std::to_string(std::hash<std::string>{}(o.value));
}

// A field read, turned into an outcome.
reference::Outcome read_one(FieldReader& reader) {
  try {
    return {0, read_field(reader)};
  } catch (const Error& e) {
    return {e.number(), {}};
  }
}

// The reader and the literal model side by side over `input`, in blocks of
// at most `cap` bytes (0: the reader's whole blocks), the read with index
// `fail_at` failing when `failing`: an end test every third operation, a
// field read otherwise. Every outcome and every
// position must agree, up to the model's 62 on a field read.
void expect_agreement(const std::string& input, std::size_t cap, bool failing, std::size_t fail_at,
                      const std::string& what) {
  const std::size_t block = cap == 0 ? kBlock : std::min(cap, kBlock);
  MemorySource source(input, cap);
  if (failing) source.fail_read(fail_at, err::kDeviceIoError);
  FieldReader reader(source);
  reference::Reader model(input, block, fail_at, failing ? err::kDeviceIoError : 0);
  for (std::size_t op = 0; op <= 2 * input.size() + 8; ++op) {
    const bool end_test = op % 3 == 0;
    reference::Outcome got;
    if (end_test) {
      try {
        got.value = reader.at_end() ? "T" : "F";
      } catch (const Error& e) {
        got = {e.number(), {}};
      }
    } else {
      got = read_one(reader);
    }
    const reference::Outcome want = end_test ? model.end_test() : model.read_field();
    ASSERT_EQ(describe(got), describe(want)) << what << ", operation " << op << ", blocks of " << block;
    ASSERT_EQ(reader.position(), model.position()) << what << ", operation " << op << ", blocks of " << block;
    if (!end_test && want.error == err::kInputPastEndOfFile) return;
  }
  FAIL() << what << ": no end after the bound on operations";
}

struct BlockCase {
  const char* name;
  std::size_t at;                          // where `bytes` begin, after filler fields
  std::string bytes;
  std::vector<reference::Outcome> reads;  // the field reads from `at` on
  std::uint64_t end;                       // the position once at the end
};

reference::Outcome value(std::string v) { return {0, std::move(v)}; }
reference::Outcome error(int number) { return {number, {}}; }

// Reads a case's fields over whole blocks: the filler, then the reads it
// lists; the export must then be at its end.
void run_block_case(const BlockCase& c) {
  const std::string input = filler(c.at) + c.bytes;
  const std::string what = c.name;
  MemorySource source(input, 0);
  FieldReader reader(source);
  while (reader.position() < c.at) ASSERT_EQ(read_one(reader).error, 0) << what;
  ASSERT_EQ(reader.position(), c.at) << what;
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    EXPECT_EQ(describe(read_one(reader)), describe(c.reads[i])) << what << ", read " << i;
  }
  EXPECT_TRUE(reader.at_end()) << what;
  EXPECT_EQ(reader.position(), c.end) << what;
  EXPECT_EQ(read_one(reader).error, err::kInputPastEndOfFile) << what;
}

const std::vector<BlockCase>& block_cases() {
  using namespace std::string_literals;
  const std::size_t limit = FieldReader::kMaxRawLength;
  const std::string fits(limit, 'w');
  const std::string passes(limit + 1, 'w');
  static const std::vector<BlockCase> cases = {
      // Fields and line ends that the boundary between the first two blocks cuts.
      {"unquoted field across the boundary", kBlock - 3, "abcdef,g\r\n", {value("abcdef"), value("g")}, kBlock + 7},
      {"blanks around a field across the boundary", kBlock - 4, "  ab  ,c", {value("ab"), value("c")}, kBlock + 4},
      {"quoted field across the boundary", kBlock - 3, "\"a,b\r\nc\",d", {value("a,b\r\nc"), value("d")}, kBlock + 7},
      {"closing quote last in the block", kBlock - 4, "\"ab\",c", {value("ab"), value("c")}, kBlock + 2},
      {"comma last in the block", kBlock - 3, "ab,cd", {value("ab"), value("cd")}, kBlock + 2},
      {"CR last in the block, LF first in the next", kBlock - 3, "ab\r\ncd", {value("ab"), value("cd")}, kBlock + 3},
      {"CR last in the block, another byte first in the next", kBlock - 3, "ab\rcd", {value("ab"), value("cd")},
       kBlock + 2},
      {"LF run across the boundary", kBlock - 2, "a\n\n\rb,c", {value("ab"), value("c")}, kBlock + 5},
      {"NULs across the boundary", kBlock - 2, "a\0\0b,c"s, {value("ab"), value("c")}, kBlock + 4},

      // The end-of-file mark: nothing at or after it is delivered.
      {"mark in the middle of a block", 1000, "ab\x1A" + std::string(kBlock, 'z'), {value("ab")}, 1002},
      {"mark last in the block", kBlock - 3, "ab\x1A" "cd,ef", {value("ab")}, kBlock - 1},
      {"mark first in the next block", kBlock - 2, "ab\x1A" "cd", {value("ab")}, kBlock},
      {"mark in a quoted field across the boundary", kBlock - 3, "\"abc\x1A" "d\"", {value("abc")}, kBlock + 1},

      // The raw-text limit, for fields across the boundary and inside one block.
      {"longest field across the boundary", kBlock - 100, fits + ",z", {value(fits), value("z")}, kBlock - 98 + limit},
      {"one byte more across the boundary", kBlock - 100, passes + ",z", {error(5), value(""), value("z")},
       kBlock - 98 + limit + 1},
      {"longest quoted field across the boundary", kBlock - 100, "\"" + fits.substr(1) + "\",z",
       {value(fits.substr(1)), value("z")}, kBlock - 98 + limit + 1},
      // The byte after the one that passes is the closing quote: it opens a
      // field of its own, which runs to the end.
      {"one byte more in a quoted field across the boundary", kBlock - 100, "\"" + fits + "\",z",
       {error(5), value(",z")}, kBlock - 97 + limit + 1},
      {"longest field inside a block", 100, fits + ",z", {value(fits), value("z")}, 102 + limit},
      {"one byte more inside a block", 100, passes + ",z", {error(5), value(""), value("z")}, 103 + limit},
      {"one byte more in a quoted field inside a block", 100, "\"" + fits + "\",z", {error(5), value(",z")},
       104 + limit},
      // Trailing blanks are raw text, leading ones are not.
      {"trailing blanks count", 100, "a" + std::string(limit, ' ') + ",z", {error(5), value(""), value("z")},
       103 + limit},
      {"trailing blanks up to the limit", 100, "a" + std::string(limit - 1, ' ') + ",z", {value("a"), value("z")},
       102 + limit},
      {"leading blanks do not count", 100, "   " + fits + ",z", {value(fits), value("z")}, 105 + limit},
  };
  return cases;
}

TEST(WholeBlocks, FieldsLineEndsAndMarksAtTheBlockBoundaryReadAsAnywhereElse) {
  for (const BlockCase& c : block_cases()) {
    run_block_case(c);
    expect_agreement(filler(c.at) + c.bytes, 0, false, 0, c.name);
  }
}

TEST(WholeBlocks, AfterTheMarkTheSourceIsNotReadAgain) {
  MemorySource source(filler(1000) + "ab\x1A" + std::string(2 * kBlock, 'z'), 0);
  FieldReader reader(source);
  while (!reader.at_end()) reader.next_field();
  EXPECT_EQ(reader.position(), 1002u);
  EXPECT_EQ(source.reads(), 1u);
}

TEST(FieldViews, AViewHoldsTheFieldsValueUntilTheNextRead) {
  using namespace std::string_literals;
  const std::string long_by_rules = "L\n" + std::string(40, 'L');
  // Fields that lie in the buffer as they are delivered, and fields that go
  // through the rules (NUL, LF, tab, a quote after leading tabs, a closing
  // quote not followed by a comma or line end): a long one, then shorter
  // ones, so that what the work string held before must not show.
  const std::string input = "plain,  padded  ,\"quoted, with comma\",,\r\n"s + long_by_rules +
                            ",a\0b,x\ny,\t\"tabbed\" rest,\tlead,\"q\0r\",\"ab\"cd\r\n"s + "last";
  const std::vector<std::string> values = {"plain", "padded", "quoted, with comma", "",   "",   std::string(41, 'L'),
                                           "ab",    "xy",     "tabbed",             "lead", "qr", "ab", "cd", "last"};
  for (const std::size_t cap : {std::size_t{0}, std::size_t{7}, std::size_t{1}}) {
    MemorySource source(input, cap);
    FieldReader reader(source);
    std::vector<std::string> got;
    while (!reader.at_end()) got.push_back(read_one(reader).value);
    EXPECT_EQ(got, values) << "blocks of " << cap;
  }
}

// The reader against the literal model over exports of several whole blocks,
// dense in the bytes that matter, with runs long enough to reach the raw-text
// limit, with whole and short blocks, an end-of-file mark past the first
// block boundary and a failing read.
TEST(WholeBlocks, AgreeWithTheLiteralModelOnRandomExports) {
  static constexpr char kSpecial[] = {' ', ' ', '\t', '\n', '\r', '\r', '"', '"', ',', ',', ',', '\0'};
  std::mt19937 random(20260704);
  for (int round = 0; round < 40; ++round) {
    const std::size_t length = kBlock + random() % (2 * kBlock);
    std::string input;
    while (input.size() < length) {
      const std::size_t pick = random() % 64;
      if (pick < sizeof kSpecial) {
        input.push_back(kSpecial[pick]);
        continue;
      }
      // A run of ordinary bytes: mostly short, seldom long, now and then
      // around the raw-text limit.
      std::size_t run = 1 + random() % 12;
      if (pick == 63 && random() % 8 == 0) {
        run = random() % 4 == 0 ? FieldReader::kMaxRawLength - 2 + random() % 5 : random() % 3000;
      }
      input.append(run, static_cast<char>('a' + pick % 26));
    }
    if (round % 4 == 3) input[kBlock - 200 + random() % (input.size() - kBlock + 200)] = '\x1A';
    const std::size_t caps[] = {0, 0, 1 + random() % 5000, kBlock - 1};
    const std::size_t cap = caps[round % 4];
    const bool failing = round % 5 == 2;
    expect_agreement(input, cap, failing, random() % 4, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace kestrand
