// The dry run's scan of an export's bytes: fed in pieces of any size, it
// must tell what it tells when fed one byte at a time (each byte through
// its rules, never 64 at a time).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dry_run.h"

namespace kestrand {
namespace {

std::string describe(const ByteScan& s) {
  return "lone LFs " + std::to_string(s.lone_lfs) + " (first on line " + std::to_string(s.first_lone_lf_line) +
         "), NULs " + std::to_string(s.nuls) + " (first on line " + std::to_string(s.first_nul_line) + "), mark " +
         (s.mark_seen ? "on line " + std::to_string(s.mark_line) : std::string("none")) + ", " +
         std::to_string(s.after_mark) + " bytes after it, text ends at " + std::to_string(s.end_of_text);
}

ByteScan byte_by_byte(const std::string& bytes) {
  ByteScan scan;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    scan.feed(&b, 1);
  }
  return scan;
}

// Feeds `bytes` in pieces of the sizes given, over and over.
ByteScan in_pieces(const std::string& bytes, const std::vector<std::size_t>& sizes) {
  ByteScan scan;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  for (std::size_t k = 0; at < bytes.size(); ++k) {
    const std::size_t n = std::min(sizes[k % sizes.size()], bytes.size() - at);
    scan.feed(data + at, n);
    at += n;
  }
  return scan;
}

TEST(ByteScan, PiecesOfAnySizeTellWhatSingleBytesTell) {
  // Mostly text, with every byte that counts: line ends of each kind, NULs,
  // tabs, blanks, runs of blanks at the end, and now and then the mark.
  static constexpr char kBytes[] = {'\r', '\n', '\r', '\n', '\n', '\r', '\0', '\t', ' ', ' ', '\x1A', '\x01', '\xE9'};
  std::mt19937 random(20261213);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const std::size_t length = random() % (round % 4 == 0 ? 5000 : 400);
    const bool with_mark = round % 3 == 0;
    while (bytes.size() < length) {
      const std::size_t pick = random() % 64;
      if (pick < sizeof kBytes) {
        const char b = kBytes[pick];
        if (b != '\x1A' || with_mark) bytes.push_back(b);
      } else if (pick < 20) {
        bytes.append(random() % 140, ' ');  // whole chunks of blanks
      } else {
        bytes.append(1 + random() % 90, static_cast<char>('a' + pick % 26));
      }
    }
    const std::string want = describe(byte_by_byte(bytes));
    for (const std::vector<std::size_t>& sizes : std::vector<std::vector<std::size_t>>{
             {bytes.size() + 1}, {64}, {65536}, {63, 65, 1}, {128, 7}, {1 + random() % 300, 1 + random() % 300}}) {
      ASSERT_EQ(describe(in_pieces(bytes, sizes)), want) << "round " << round << ", first piece " << sizes[0];
    }
  }
}

TEST(ByteScan, EveryByteThatCountsAtEveryPlaceOfAChunk) {
  // One byte that counts (or a CR LF) at each offset of a 64-byte chunk,
  // after a CR at the end of the chunk before or not, in text or blanks.
  using namespace std::string_literals;
  for (const std::string& counted : {"\r"s, "\n"s, "\r\n"s, "\0"s, "\x1A"s, "\t"s, "\r\r"s, "\n\n"s, "\r\0"s}) {
    for (const char filler : {'x', ' '}) {
      for (std::size_t at = 0; at < 130; ++at) {
        for (const bool cr_before : {false, true}) {
          std::string bytes(64, filler);
          if (cr_before) bytes[63] = '\r';
          bytes += std::string(at, filler) + counted + std::string(140, filler) + "\r\n" + std::string(70, 'y');
          const std::vector<std::size_t> whole{bytes.size()};
          EXPECT_EQ(describe(in_pieces(bytes, whole)), describe(byte_by_byte(bytes)))
              << "byte " << static_cast<int>(counted[0]) << " at " << at << ", filler '" << filler << "'"
              << (cr_before ? ", after a CR" : "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrand
