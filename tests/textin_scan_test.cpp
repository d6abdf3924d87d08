// The field reader's scan: the bytes of each block marked 64 at a time (a
// vector version for each the machine runs, held to the plain one), the
// line ends counted on the way, and the fields found from the marks, with
// every byte that matters at every place of a chunk and of a block.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors/error.h"
#include "tests/fuzz/reference_reader.h"
#include "tests/memory_source.h"
#include "textin/byte_marks.h"
#include "textin/field_reader.h"

namespace kestrand {
namespace {

using namespace std::string_literals;

// Every version marks what the plain one marks and counts the lines a
// literal count gives, over chunks dense in the bytes that matter, with a
// CR before the first chunk or not.
TEST(ByteMarks, EveryVersionMarksAndCountsAsTheLiteralRules) {
  static constexpr char kBytes[] = {',', '"', '\r', '\n', '\0', '\x1A', '\t', '\x1F', ' ', '\x20', '\x21', '\x2B',
                                    '\x2D', '\x80', '\x9F', '\xFF', 'a'};
  std::mt19937 random(20261213);
  const std::vector<MarkVersion> versions = mark_versions();
  ASSERT_STREQ(versions.front().name, "plain");
  for (int round = 0; round < 300; ++round) {
    const std::size_t chunks = 1 + random() % 20;
    std::string bytes(chunks * kChunkBytes, 'x');
    for (char& b : bytes) {
      if (random() % 4 == 0) b = kBytes[random() % sizeof kBytes];
    }
    const bool cr_before = round % 2 == 1;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());

    std::vector<std::uint64_t> want_marks(chunks);
    std::vector<std::uint64_t> want_lines(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
      for (std::size_t i = 0; i < kChunkBytes; ++i) {
        if (is_marked(data[c * kChunkBytes + i])) want_marks[c] |= std::uint64_t{1} << i;
      }
      // What a literal count gives before the chunk, the CR before counted.
      want_lines[c] = reference::line_of((cr_before ? "\r"s : ""s) + bytes, c * kChunkBytes + cr_before) - 1;
    }
    const std::uint64_t want_total = reference::line_of((cr_before ? "\r"s : ""s) + bytes, bytes.size() + 1) - 1;

    for (const MarkVersion& version : versions) {
      std::vector<std::uint64_t> marks(chunks);
      std::vector<std::uint64_t> lines(chunks);
      LineTally tally{cr_before ? 1u : 0u, cr_before};
      version.mark(data, chunks, marks.data(), lines.data(), tally);
      ASSERT_EQ(marks, want_marks) << version.name << ", round " << round;
      ASSERT_EQ(lines, want_lines) << version.name << ", round " << round;
      ASSERT_EQ(tally.lines, want_total) << version.name << ", round " << round;
      ASSERT_EQ(tally.after_cr, bytes.back() == '\r') << version.name << ", round " << round;
    }
  }
}

// The reader and the literal model over `input`, field reads and end tests
// in turn, in blocks of `cap` bytes (0: whole blocks); a mark at the start
// of every third operation, its line checked two operations later (after a
// refill or not).
void expect_agreement(const std::string& input, std::size_t cap, const std::string& what) {
  MemorySource source(input, cap);
  FieldReader reader(source);
  reference::Reader model(input, cap == 0 ? FieldReader::kBlockSize : cap);
  std::uint64_t marked = 0;
  for (std::size_t op = 0; op <= 2 * input.size() + 8; ++op) {
    if (op % 3 == 1) {
      reader.mark_record();
      marked = reader.position();
    }
    reference::Outcome got;
    reference::Outcome want;
    if (op % 4 == 0) {
      got.value = reader.at_end() ? "T" : "F";
      want = model.end_test();
    } else {
      try {
        got.value = std::string(reader.next_field());
      } catch (const Error& e) {
        got = {e.number(), {}};
      }
      want = model.read_field();
    }
    ASSERT_EQ(got, want) << what << ", operation " << op << ", blocks of " << cap;
    ASSERT_EQ(reader.position(), model.position()) << what << ", operation " << op << ", blocks of " << cap;
    if (op % 3 == 0 && op > 0) {
      ASSERT_EQ(reader.mark_line(), reference::line_of(input, marked)) << what << ", operation " << op;
    }
    if (want.error == err::kInputPastEndOfFile) return;
  }
  FAIL() << what << ": no end after the bound on operations";
}

// Each byte that matters to a field, and the ones the scan marks but steps
// over, at every offset of a run of ordinary bytes across three chunks: in
// an unquoted field and in a quoted one, after leading blanks or not.
TEST(FieldScan, EveryByteThatMattersAtEveryOffsetOfAChunk) {
  const std::vector<std::string> stops = {","s,   "\r\n"s, "\r"s,  "\n"s,  "\0"s,  "\x1A"s, "\""s,
                                          "\t"s,  "\x01"s, " "s,   "\"\""s, ",,"s,  "\r\r\n"s};
  for (const std::string& stop : stops) {
    for (std::size_t at = 0; at < 3 * kChunkBytes; ++at) {
      const std::string run(at, 'r');
      for (const std::string& open : {""s, "\""s, "  "s}) {
        const std::string input = "a," + open + run + stop + "tail,z\r\n" + std::string(70, 'q') + ",end\r\n";
        expect_agreement(input, 0, "after " + std::to_string(at) + " bytes");
      }
    }
  }
}

// A block boundary at every offset of a record with fields of each kind,
// and the end-of-file mark at a block boundary.
TEST(FieldScan, BlockBoundariesAnywhereInARecord) {
  const std::string record = "abc,\"q,u\r\no\",  pad  ,,\t\"t\" x,\"\",last\r\n";
  const std::string input = record + record + "x\r" + record + record;
  for (std::size_t cap = 1; cap <= input.size(); ++cap) {
    expect_agreement(input, cap, "record");
    expect_agreement(input.substr(0, cap) + "\x1A" + input.substr(cap), cap, "mark at the boundary");
  }
}

// The line a record was marked on, over exports of several whole blocks
// and blocks of any size, however long ago the mark was taken.
TEST(FieldScan, MarkedLinesAcrossBlocksAgreeWithALiteralCount) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 30; ++round) {
    std::string input;
    const std::size_t length = round % 3 == 0 ? FieldReader::kBlockSize + random() % 100000 : random() % 3000;
    while (input.size() < length) {
      const std::size_t pick = random() % 16;
      if (pick == 0) input += "\r\n";
      else if (pick == 1) input += "\r";
      else if (pick == 2) input += "\n";
      else if (pick == 3) input += ",";
      else if (pick == 4) input += "\"a\r\nb\",";
      else input.append(1 + random() % 40, 'w');
    }
    const std::size_t caps[] = {0, 1 + random() % 700, FieldReader::kBlockSize - 1};
    expect_agreement(input, caps[round % 3], "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace kestrand
