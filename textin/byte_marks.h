// The bytes of a block that matter to the field syntax, marked 64 at a time,
// and the line ends counted on the way.
//
// A chunk is 64 bytes; bit i of its mark word is set when its byte i is a
// comma, a quote or a byte below 0x20: CR, LF, NUL and the end-of-file mark,
// which end a run of field text, and the tab and the other control bytes,
// which the field reader steps over (they are rare in text). A reader that
// knows the marks finds the next byte that matters with one bit scan
// instead of a look at every byte.
//
// A line ends at every CR and at every LF that does not follow a CR (a CR LF
// ends one line): the same count however the bytes are cut into blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrand {

inline constexpr std::size_t kChunkBytes = 64;

// The line ends counted so far, and whether the last byte counted is a CR.
struct LineTally {
  std::uint64_t lines = 0;
  bool after_cr = false;
};

// Marks the `chunks` chunks at `data` into marks[0, chunks), and sets
// lines[c] to the line ends before chunk c, counting on from `tally`, which
// ends after the last chunk. The widest vector version the machine runs
// (AVX2, SSE2), else the plain one.
void mark_chunks(const unsigned char* data, std::size_t chunks, std::uint64_t* marks, std::uint64_t* lines,
                 LineTally& tally) noexcept;

// The same, a byte at a time: the fallback, and what the tests hold the
// vector versions to.
void mark_chunks_plain(const unsigned char* data, std::size_t chunks, std::uint64_t* marks, std::uint64_t* lines,
                       LineTally& tally) noexcept;

// Every version this build has and this machine runs, the plain one first.
struct MarkVersion {
  const char* name;
  void (*mark)(const unsigned char*, std::size_t, std::uint64_t*, std::uint64_t*, LineTally&) noexcept;
};
std::vector<MarkVersion> mark_versions();

// Whether `b` is marked.
constexpr bool is_marked(unsigned char b) noexcept { return b < 0x20 || b == ',' || b == '"'; }

}  // namespace kestrand
