// The field syntax of the text exports, over any source of byte blocks.
//
// A FieldReader takes its bytes from a BlockSource in blocks of at most 64 KiB
// and hands them out one field at a time. It makes no system call of
// its own: the file-backed source lives in text_reader.cpp, and the tests
// have an in-memory one, so the syntax can be exercised with plain byte
// strings.
//
// Bytes: blank 0x20, tab 0x09, LF 0x0A, CR 0x0D, quote 0x22, comma 0x2C,
// NUL 0x00 (dropped wherever it stands), end-of-file mark 0x1A (ends the
// file for good; nothing at or after it is ever delivered).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "errors/byte_string.h"
#include "errors/error.h"
#include "textin/byte_marks.h"
#include "textin/sites.h"

namespace kestrand {

// Where a FieldReader gets its bytes.
class BlockSource {
 public:
  // Copies up to `capacity` next bytes into `into` and returns how many; 0
  // means the physical end. A failure throws Error(number, where) and leaves
  // the source where it was, so a later call may try again.
  virtual std::size_t read_block(unsigned char* into, std::size_t capacity, Site where) = 0;

 protected:
  ~BlockSource() = default;
};

namespace field_bytes {

constexpr std::array<bool, 256> set_of(std::initializer_list<unsigned char> members) {
  std::array<bool, 256> set{};
  for (const unsigned char b : members) set[b] = true;
  return set;
}

// Bytes that end a run of field text: NUL and the end-of-file mark, and the
// quote in a quoted field, comma, CR and LF in an unquoted one. The other
// marked bytes (byte_marks.h) are stepped over.
inline constexpr std::array<bool, 256> kEndQuotedRun = set_of({0x00, 0x1A, 0x22});
inline constexpr std::array<bool, 256> kEndUnquotedRun = set_of({0x00, 0x1A, 0x2C, 0x0D, 0x0A});
// First bytes of an unquoted field that take more than the plain rules: LF,
// NUL, the end-of-file mark, the quote, and the tab (leading tabs go, and a
// quote after them has a rule of its own).
inline constexpr std::array<bool, 256> kStartOtherwise = set_of({0x0A, 0x00, 0x1A, 0x22, 0x09});
// First bytes of an unquoted field of ordinary bytes: all but those, the
// blank, the comma and the CR.
inline constexpr std::array<bool, 256> kPlainStart = [] {
  std::array<bool, 256> plain{};
  for (std::size_t b = 0; b < 256; ++b) plain[b] = !kStartOtherwise[b] && b != 0x20 && b != 0x2C && b != 0x0D;
  return plain;
}();

}  // namespace field_bytes

class FieldReader {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // The longest raw field text (the bytes a field is collected from, an
  // opening quote included); one byte more raises error 5.
  static constexpr std::size_t kMaxRawLength = 32766;
  // The byte that ends a text export wherever it stands.
  static constexpr unsigned char kEndOfFileMark = 0x1A;

  explicit FieldReader(BlockSource& source) noexcept : source_(source) {
    marks_[0] = 1;  // the fill of the empty buffer: nothing is looked for past it
  }
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  // True when no byte is left to deliver. Consumes nothing, though it may
  // read the next block. Read failures are raised at `where`.
  bool at_end(Site where = site::kEndTest) {
    if (more_ && pos_ < fill_ && buffer_[pos_] != kEndOfFileMark) return false;
    return at_end_slow(where);
  }

  // The next field's value. Raises 62 when the end comes before the field's
  // first byte other than a blank, 5 when its raw text passes kMaxRawLength
  // bytes, 14 when no storage is left for it, and any read failure. After an
  // error the bytes taken so far stay consumed and the next call starts
  // afresh where this one stopped.
  //
  // The value is a view into the reader's own storage: into the read buffer
  // when the field lies there as it is delivered, else into a work string
  // the reader keeps. It stays valid only until the next call of at_end or
  // next_field on this reader (either may refill the buffer or reuse the
  // work string); copy it to keep it longer.
  std::string_view next_field(Site where = site::kReadField) {
    if (more_) {
      const Span span = plain_field_at(pos_, fill_);
      if (span.next != 0) {
        pos_ = span.next;
        return view(span);
      }
    }
    return next_field_stepwise(where);
  }

  // Reads `count` fields, one after the other as next_field would, and hands
  // each whose value is not empty to take(i, value), i counting the fields
  // from 0; the value is valid during the call only. Errors come as
  // next_field and take raise them, the fields before handed on, with `at`
  // left at the index of the field being read. The common fields are taken
  // without leaving the buffer: what reading a record spends most of its
  // time on.
  template <class Take>
  void read_fields(std::size_t count, std::size_t& at, Take&& take, Site where = site::kReadField) {
    std::size_t i = 0;
    try {
      while (i < count) {
        if (more_) {
          // In locals: the stores of `take` are not taken to change them.
          const std::size_t fill = fill_;
          std::size_t pos = pos_;
          for (; i < count; ++i) {
            if (buffer_[pos] == ',') {  // an empty field (below the fill: the byte there is a NUL)
              ++pos;
              continue;
            }
            Span span = short_field_at(pos);
            if (span.next == 0) {
              span = plain_field_otherwise(pos, fill);
              if (span.next == 0) break;
              if (span.length == 0) {
                pos = span.next;
                continue;
              }
            }
            pos = span.next;
            pos_ = pos;
            take(i, view(span));
          }
          pos_ = pos;
          if (i == count) return;
        }
        const std::string_view value = next_field_stepwise(where);
        if (!value.empty()) take(i, value);
        ++i;
      }
    } catch (...) {
      at = i;
      throw;
    }
  }

  // Offset in the source of the next byte to deliver (on the end-of-file
  // mark once it has been met).
  std::uint64_t position() const noexcept { return taken_ - (fill_ - pos_); }

  // Marks where the next byte lies (a record's first byte, say), so that
  // mark_line() can tell the line it stands on. A line ends at a CR LF, a
  // CR alone or a LF alone; the first line is 1. The line ends are counted
  // as each block is marked (byte_marks.h).
  void mark_record() noexcept {
    mark_index_ = pos_;
    mark_line_ = 0;
  }
  std::uint64_t mark_line() noexcept;

 private:
  static constexpr int kEnd = -1;
  static constexpr std::size_t kChunks = kBlockSize / kChunkBytes + 1;

  // How the delimiting of a field stopped: complete (at its comma), in need
  // of the trailing part (after a closing quote or at the end), or on a CR
  // that starts a line end.
  enum class Stop { Done, Trailing, LineEnd };

  // The next byte, or kEnd once the physical end or the end-of-file mark has
  // been reached; from then on kEnd for good.
  int next(Site where);
  // Steps back onto the byte just taken by next().
  void push_back() noexcept { --pos_; }
  bool at_end_slow(Site where);
  // Takes the next block from the source, marks it and counts its line ends.
  std::size_t refill(Site where);
  // The line the byte at buffer_[index] stands on.
  std::uint64_t line_at(std::size_t index) const noexcept;

  // The first marked byte at or after buffer_[from], from <= fill_: at the
  // fill at the latest, whose byte is marked.
  std::size_t next_mark(std::size_t from) const noexcept {
    std::size_t chunk = from / kChunkBytes;
    std::uint64_t bits = marks_[chunk] >> (from % kChunkBytes);
    if (bits != 0) return from + static_cast<std::size_t>(std::countr_zero(bits));
    do bits = marks_[++chunk];
    while (bits == 0);
    return chunk * kChunkBytes + static_cast<std::size_t>(std::countr_zero(bits));
  }

  // Where the run of ordinary bytes starting at buffer_[from] ends: at the
  // first byte that needs a rule of its own, or at the buffer fill.
  std::size_t run_end(std::size_t from, bool quoted) const noexcept {
    const std::array<bool, 256>& ends = quoted ? field_bytes::kEndQuotedRun : field_bytes::kEndUnquotedRun;
    std::size_t at = next_mark(from);
    while (!ends[buffer_[at]]) at = next_mark(at + 1);  // the byte at the fill is a NUL
    return at;
  }

  // A field's value in the buffer, buffer_[from, from + length), and where
  // the next field starts (0: no field there that can be taken whole).
  // Small enough to come back in two registers.
  struct Span {
    std::uint32_t from = 0;
    std::uint32_t length = 0;
    std::size_t next = 0;
  };
  std::string_view view(Span span) const noexcept {
    return {reinterpret_cast<const char*>(buffer_.data() + span.from), span.length};
  }

  // The common fields, taken straight from the buffer when the field and
  // what ends it lie wholly in it: an empty field, a quoted field closed by
  // its quote, or an unquoted one of ordinary bytes, each followed by a
  // comma, CR LF, or a CR and another byte, and none with more raw text than
  // kMaxRawLength. Anything else (NUL, LF, tab or quote rules, a block
  // boundary, the end, the raw-text limit) goes step by step. `pos` is where
  // the field starts, `fill` is fill_, and more_ must hold.
  //
  // The commonest of them is told in a few steps (short_field_at); the
  // others are plain_field_otherwise's.
  [[gnu::always_inline]] Span plain_field_at(std::size_t first, std::size_t fill) const noexcept {
    const Span span = short_field_at(first);
    return span.next != 0 ? span : plain_field_otherwise(first, fill);
  }
  // The commonest: an unquoted field of ordinary bytes before a comma, less
  // than 128 bytes long. Its value is never empty.
  [[gnu::always_inline]] Span short_field_at(std::size_t first) const noexcept {
    const unsigned char* const data = buffer_.data();
    if (field_bytes::kPlainStart[data[first]]) {
      // The next marked byte, in this chunk or the next (the fill's chunk
      // has the fill marked, so a chunk without a mark has one after it):
      // less than 128 bytes on, far within the raw-text limit. A comma
      // there is below the fill.
      const std::size_t after = first + 1;
      const std::size_t chunk = after / kChunkBytes;
      std::uint64_t bits = marks_[chunk] >> (after % kChunkBytes);
      std::size_t stop = after;
      if (bits == 0) {
        bits = marks_[chunk + 1];
        stop = (chunk + 1) * kChunkBytes;
      }
      stop += static_cast<std::size_t>(std::countr_zero(bits));
      if (bits != 0 && data[stop] == ',') {
        std::size_t end = stop;
        while (data[end - 1] == ' ') --end;  // data[first] is no blank
        return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first), stop + 1};
      }
    }
    return {};
  }
  Span plain_field_otherwise(std::size_t first, std::size_t fill) const noexcept;

  // Any field, byte by byte through the rules; the value is left in
  // scratch_, and the view returned lies in it.
  std::string_view next_field_stepwise(Site where);
  std::string_view read_field_stepwise(Site where);

  // Step 1 up to the trailing part; the raw text goes to `raw`, except the
  // opening quote of a quoted field, which only `quoted` records.
  Stop collect(ByteString& raw, bool& quoted, Site where);
  Stop trailing_part(Site where);
  void line_end(Site where);
  // Appends the run of bytes buffer_[from, to) to `raw`, which may hold
  // `limit` bytes; past that, consumes up to the byte that passes and
  // raises 5.
  void append_run(ByteString& raw, std::size_t limit, std::size_t from, std::size_t to, Site where);

  BlockSource& source_;
  // One block, then NULs up to the end of its last chunk (the byte at the
  // fill among them: a marked byte that ends every run), so that a chunk is
  // always read whole.
  std::array<unsigned char, kChunks * kChunkBytes> buffer_{};
  std::size_t fill_ = 0;
  std::size_t pos_ = 0;
  bool more_ = true;
  std::uint64_t taken_ = 0;  // bytes read from the source so far
  // The marks of the block's chunks, up to the one holding the fill.
  std::array<std::uint64_t, kChunks> marks_{};
  // The line ends in the export before each chunk; and before the block,
  // with whether the byte before it is a CR.
  std::array<std::uint64_t, kChunks> lines_{};
  LineTally block_start_;
  // The line ends up to the end of the block, and whether its last byte is
  // a CR.
  LineTally block_end_;
  // The mark: its index in the buffer while its block is there, and its
  // line once counted (0: not yet).
  std::size_t mark_index_ = 0;
  std::uint64_t mark_line_ = 1;
  // The raw text of a field read step by step; kept from field to field so
  // its storage is reused.
  ByteString scratch_;
};

}  // namespace kestrand
