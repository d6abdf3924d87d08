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
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "errors/byte_string.h"
#include "errors/error.h"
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

class FieldReader {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // The longest raw field text (the bytes a field is collected from, an
  // opening quote included); one byte more raises error 5.
  static constexpr std::size_t kMaxRawLength = 32766;
  // The byte that ends a text export wherever it stands.
  static constexpr unsigned char kEndOfFileMark = 0x1A;

  explicit FieldReader(BlockSource& source) noexcept : source_(source) {}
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
  std::string_view next_field(Site where = site::kReadField);

  // Offset in the source of the next byte to deliver (on the end-of-file
  // mark once it has been met).
  std::uint64_t position() const noexcept { return taken_ - (fill_ - pos_); }

  // Marks where the next byte lies (a record's first byte, say), so that
  // mark_line() can tell the line it stands on. A line ends at a CR LF, a
  // CR alone or a LF alone; the first line is 1. Counting costs a pass over
  // each block as it goes, many bytes at a time.
  void mark_record() noexcept;
  std::uint64_t mark_line() noexcept;

 private:
  static constexpr int kEnd = -1;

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
  // Counts the line ends in buffer_[counted_, to) into lines_.
  void count_lines(std::size_t to) noexcept;
  // The line the byte at buffer_[index] stands on (index >= counted_).
  std::uint64_t line_at(std::size_t index) noexcept;

  // The common fields, read straight from the buffer when the field and
  // what ends it lie wholly in it: an empty field, a quoted field closed by
  // its quote, or an unquoted one of ordinary bytes, each followed by a
  // comma, CR LF, or a CR and another byte, and none with more raw text than
  // kMaxRawLength. Anything else (NUL, LF, tab or quote rules, a block
  // boundary, the end, the raw-text limit) goes step by step.
  struct PlainField {
    std::size_t from = 0;    // the value: buffer_[from, from + length)
    std::size_t length = 0;
    std::size_t next = 0;    // where the next field starts
  };
  bool find_plain_field(PlainField& field) const noexcept;
  // Any field, byte by byte through the rules; the value is left in
  // scratch_, and the view returned lies in it.
  std::string_view read_field_stepwise(Site where);
  // Where the next field starts when a comma, a CR LF, or a CR and another
  // byte stand at buffer_[at], wholly in the buffer; 0 otherwise.
  std::size_t next_field_start(std::size_t at) const noexcept;

  // Step 1 up to the trailing part; the raw text goes to `raw`, except the
  // opening quote of a quoted field, which only `quoted` records.
  Stop collect(ByteString& raw, bool& quoted, Site where);
  Stop trailing_part(Site where);
  void line_end(Site where);
  // Where the run of ordinary bytes starting at buffer_[from] ends: at the
  // first byte that needs a rule of its own, or at the buffer fill.
  std::size_t run_end(std::size_t from, bool quoted) const noexcept;
  // Appends the run of bytes buffer_[from, to) to `raw`, which may hold
  // `limit` bytes; past that, consumes up to the byte that passes and
  // raises 5.
  void append_run(ByteString& raw, std::size_t limit, std::size_t from, std::size_t to, Site where);

  BlockSource& source_;
  // One block, and room after it for the scan that looks at 16 bytes (or
  // an 8-byte word) in one step to read its last bytes whole.
  std::array<unsigned char, kBlockSize + 16> buffer_{};
  std::size_t fill_ = 0;
  std::size_t pos_ = 0;
  bool more_ = true;
  std::uint64_t taken_ = 0;  // bytes read from the source so far
  // Line ends counted in the bytes before buffer_[counted_], and whether the
  // last of those bytes is a CR (whose line end a LF next to it shares).
  std::uint64_t lines_ = 0;
  std::size_t counted_ = 0;
  bool last_was_cr_ = false;
  // The mark: its index in the buffer while its block is there, and its
  // line once counted (0: not yet).
  std::size_t mark_index_ = 0;
  std::uint64_t mark_line_ = 1;
  // The raw text of a field read step by step; kept from field to field so
  // its storage is reused.
  ByteString scratch_;
};

}  // namespace kestrand
