// libFuzzer target for the field syntax: arbitrary bytes through FieldReader,
// checked against the literal model and against the reader's invariants.
// Fields are read with read_field and next_field in turn; the line a mark
// was taken on is checked against a literal count.
//
// The first input byte chooses how the bytes are served:
//   bits 0-2  block size (the reader's whole 64 KiB blocks, 1, 2, 3, 7, 64,
//             255, 511)
//   bit 3     with whole blocks: stretch the bytes so that the raw-text
//             limit and the end of the first block can be reached, a field
//             of any length can stand anywhere in a block (slow, so kept to
//             one mode):
//               each 0x7F stands for a run of 16,383 'x' bytes (two make
//               the longest raw text), until the export passes three blocks;
//               then the whole is repeated until it passes 66,000 bytes
//             with other blocks: no meaning
//   bits 4-6  index of the block read that fails once (with bit 7)
//   bit 7     one block read fails with "Device I/O error"
// The rest are the export's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "tests/fuzz/reference_reader.h"
#include "textin/field_reader.h"
#include "tests/memory_source.h"

namespace {

[[noreturn]] void fail(const char* what, std::size_t op) {
  std::fprintf(stderr, "textin_fuzz: %s (operation %zu)\n", what, op);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrand;
  if (size == 0) return 0;
  const unsigned mode = data[0];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  // 0 caps nothing: the source hands out blocks as large as the reader asks.
  static constexpr std::size_t kBlockCaps[] = {0, 1, 2, 3, 7, 64, 255, 511};
  const std::size_t cap = kBlockCaps[mode & 7u];
  const std::size_t block = cap == 0 ? FieldReader::kBlockSize : cap;
  if ((mode & 15u) == 8u && !input.empty()) {
    std::string unit;
    for (const char c : input) {
      if (c == '\x7F' && unit.size() < 3 * FieldReader::kBlockSize) unit.append(16383, 'x');
      else unit.push_back(c);
    }
    input = unit;
    while (input.size() <= 66000) input += unit;
  }
  const bool failing = (mode & 0x80u) != 0;
  const std::size_t fail_at = (mode >> 4) & 7u;

  // Every successful read consumes at least one byte, an error 62 means the
  // end, and at most one block read fails: so this many operations suffice.
  const std::size_t max_ops = 2 * input.size() + 8;
  const std::vector<reference::Result> expected =
      reference::run_script(input, block, fail_at, failing ? err::kDeviceIoError : 0, max_ops);

  MemorySource source(input, cap);
  if (failing) source.fail_read(fail_at, err::kDeviceIoError);
  FieldReader reader(source);
  // The line of each offset (reference::line_of, worked out once for all).
  std::vector<std::uint64_t> line_of(input.size() + 1, 1);
  for (std::size_t i = 1; i <= input.size(); ++i) {
    const char b = input[i - 1];
    const bool ends = b == '\r' || (b == '\n' && (i < 2 || input[i - 2] != '\r'));
    line_of[i] = line_of[i - 1] + (ends ? 1 : 0);
  }
  std::uint64_t last = 0;
  std::uint64_t marked = 0;
  for (std::size_t op = 0;; ++op) {
    if (op > max_ops) fail("no end after the bound on operations", op);
    const bool end_test = reference::is_end_test(op);
    // A record's mark every fifth operation, its line asked two later.
    if (op % 5 == 1) {
      reader.mark_record();
      marked = reader.position();
    }
    reference::Outcome got;
    try {
      if (end_test) {
        got.value = reader.at_end() ? "T" : "F";
      } else if (op % 2 == 0) {
        got.value = read_field(reader);
      } else {
        const std::string_view view = reader.next_field();
        got.value.assign(view.data(), view.size());
      }
    } catch (const Error& e) {
      got = {e.number(), {}};
    }
    if (op >= expected.size() || got != expected[op].outcome) fail("differs from the model", op);
    if (reader.position() != expected[op].position) fail("position differs from the model", op);

    if (op % 5 == 3 && reader.mark_line() != line_of[marked]) fail("line of the mark differs", op);

    const std::uint64_t now = reader.position();
    if (now < last) fail("position went back", op);
    if (now > input.size() || source.offset() > input.size()) fail("consumed more than the input", op);
    if (!end_test && got.error == 0 && now == last) fail("a field consumed nothing", op);
    if (got.value.find('\0') != std::string::npos) fail("a field holds NUL", op);
    if (got.value.size() > FieldReader::kMaxRawLength) fail("a field passes the raw limit", op);
    last = now;

    if (!end_test && got.error == err::kInputPastEndOfFile) {
      if (!reader.at_end()) fail("error 62 but not at the end", op);
      break;
    }
  }
  if (source.reads() > input.size() / block + 3) fail("too many block reads", 0);
  return 0;
}
