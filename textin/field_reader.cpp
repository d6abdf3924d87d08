#include "textin/field_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrand {

namespace {

constexpr unsigned char kBlank = 0x20;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kQuote = 0x22;
constexpr unsigned char kComma = 0x2C;
constexpr unsigned char kNul = 0x00;
constexpr unsigned char kEndOfFileMark = FieldReader::kEndOfFileMark;

using ByteSet = std::array<bool, 256>;

constexpr ByteSet byte_set(std::initializer_list<unsigned char> members) {
  ByteSet set{};
  for (const unsigned char b : members) set[b] = true;
  return set;
}

// First bytes of an unquoted field that take more than the plain rules
// (tab: leading tabs and a quote after them).
constexpr ByteSet kStartsOtherwise = byte_set({kLf, kNul, kEndOfFileMark, kQuote, 0x09});

// Where the run of ordinary bytes starting at data[from] ends: at the first
// byte in data[from, fill) that stops a run, else at fill. A run inside a
// field goes into the raw text as it stands; it is stopped by NUL and the
// end-of-file mark, and by the quote in a quoted field, by comma, CR and LF
// in an unquoted one. The scan looks at many bytes in one step; the padding
// after the block keeps the last step's read within the buffer, and what it
// reads past the fill is no input and ends the run at the fill.
#if defined(__SSE2__)

// Sixteen bytes at a time, each compared with every byte that stops the
// run: the marks are exact.
template <bool Quoted>
std::size_t find_run_end(const unsigned char* data, std::size_t from, std::size_t fill) noexcept {
  const auto each = [](unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); };
  for (std::size_t to = from; to < fill; to += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + to));
    const auto is = [&](unsigned char b) { return _mm_cmpeq_epi8(bytes, each(b)); };
    __m128i stops = _mm_or_si128(is(kNul), is(kEndOfFileMark));
    if constexpr (Quoted) {
      stops = _mm_or_si128(stops, is(kQuote));
    } else {
      stops = _mm_or_si128(_mm_or_si128(stops, is(kComma)), _mm_or_si128(is(kCr), is(kLf)));
    }
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (marks != 0) return std::min(to + static_cast<std::size_t>(std::countr_zero(marks)), fill);
  }
  return fill;
}

#else

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Marks the bytes of `word` that are below 0x20 or equal `terminator`. Every
// such byte is marked; a byte next to one may be marked falsely (a borrow
// carried over), so a mark is only a candidate.
constexpr std::uint64_t stop_candidates(std::uint64_t word, unsigned char terminator) {
  const std::uint64_t below = (word - kEveryByte * 0x20) & ~word & kHighBits;
  const std::uint64_t other = word ^ (kEveryByte * terminator);
  const std::uint64_t equal = (other - kEveryByte) & ~other & kHighBits;
  return below | equal;
}

// Index within the word of the first marked byte.
constexpr std::size_t first_marked(std::uint64_t marks) {
  const int bit = std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
  return static_cast<std::size_t>(bit) / 8;
}

constexpr ByteSet kStopsUnquoted = byte_set({kComma, kCr, kLf, kNul, kEndOfFileMark});
constexpr ByteSet kStopsQuoted = byte_set({kQuote, kNul, kEndOfFileMark});

// Eight bytes at a time: the bytes that stop a run are all below 0x20 but
// for the terminator (comma or quote), so a word with no such byte is passed
// at once; a candidate that is no stop (a tab, another control byte, a
// false mark) is stepped over.
template <bool Quoted>
std::size_t find_run_end(const unsigned char* data, std::size_t from, std::size_t fill) noexcept {
  const ByteSet& stops = Quoted ? kStopsQuoted : kStopsUnquoted;
  const unsigned char terminator = Quoted ? kQuote : kComma;
  std::size_t to = from;
  while (to < fill) {
    std::uint64_t word;
    std::memcpy(&word, data + to, sizeof word);
    const std::uint64_t marks = stop_candidates(word, terminator);
    if (marks == 0) {
      to += 8;
      continue;
    }
    const std::size_t at = to + first_marked(marks);
    if (at >= fill) break;
    if (stops[data[at]]) return at;
    to = at + 1;
  }
  return fill;
}

#endif

// Step 2 for a field that did not open with a quote: leading blanks and tabs
// go; a quote reached then takes the bytes up to the next quote (or to the
// end) and nothing else is removed; otherwise trailing blanks go and trailing
// tabs stay.
std::string_view unquoted_value(std::string_view raw) {
  const std::size_t length = raw.size();
  std::size_t start = 0;
  while (start < length && (raw[start] == ' ' || raw[start] == '\t')) ++start;
  std::size_t stop;
  if (start < length && raw[start] == '"') {
    stop = ++start;
    while (stop < length && raw[stop] != '"') ++stop;
  } else {
    stop = length;
    while (stop > start && raw[stop - 1] == ' ') --stop;
  }
  return raw.substr(start, stop - start);
}

}  // namespace

int FieldReader::next(Site where) {
  if (!more_) return kEnd;
  if (pos_ == fill_) {
    // The block goes: its line ends are counted first, the mark's own
    // line among them.
    if (mark_line_ == 0) mark_line_ = line_at(mark_index_);
    count_lines(fill_);
    mark_index_ = 0;
    const std::size_t got = std::min(source_.read_block(buffer_.data(), kBlockSize, where), kBlockSize);
    taken_ += got;
    fill_ = got;
    pos_ = 0;
    counted_ = 0;
    if (got == 0) {
      more_ = false;
      return kEnd;
    }
  }
  const unsigned char b = buffer_[pos_++];
  if (b == kEndOfFileMark) {
    --pos_;  // the mark stays where it is, never delivered
    more_ = false;
    return kEnd;
  }
  return b;
}

void FieldReader::count_lines(std::size_t to) noexcept {
  const unsigned char* data = buffer_.data();
  std::size_t at = counted_;
  if (at >= to) return;
  std::uint64_t lines = lines_;
  // A line ends at every LF and every CR, but for a CR LF, which ends one.
  if (last_was_cr_ && data[at] == kLf) --lines;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  for (; at + 16 <= to; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
    if ((lfs | crs) == 0) continue;
    // A CR LF whose CR ends this piece is taken off when its LF comes.
    const unsigned pairs = crs & (lfs >> 1);
    lines += static_cast<std::uint64_t>(std::popcount(lfs) + std::popcount(crs) - std::popcount(pairs));
    if ((crs & 0x8000u) != 0 && at + 16 < to && data[at + 16] == kLf) --lines;
  }
#endif
  for (; at < to; ++at) {
    const unsigned char b = data[at];
    if (b == kLf) {
      ++lines;
    } else if (b == kCr) {
      ++lines;
      if (at + 1 < to && data[at + 1] == kLf) --lines;
    }
  }
  lines_ = lines;
  last_was_cr_ = data[to - 1] == kCr;
  counted_ = to;
}

std::uint64_t FieldReader::line_at(std::size_t index) noexcept {
  count_lines(index);
  return lines_ + 1;
}

void FieldReader::mark_record() noexcept {
  mark_index_ = pos_;
  mark_line_ = 0;
}

std::uint64_t FieldReader::mark_line() noexcept {
  if (mark_line_ == 0) mark_line_ = line_at(mark_index_);
  return mark_line_;
}

bool FieldReader::at_end_slow(Site where) {
  if (!more_) return true;
  if (next(where) == kEnd) return true;
  push_back();
  return false;
}

std::string_view FieldReader::read_field_stepwise(Site where) {
  scratch_.clear();
  bool quoted = false;
  Stop stop = collect(scratch_, quoted, where);
  if (stop == Stop::Trailing) stop = trailing_part(where);
  if (stop == Stop::LineEnd) line_end(where);
  // A quoted field's value is exactly what stood between its quotes.
  return quoted ? std::string_view(scratch_) : unquoted_value(scratch_);
}

void FieldReader::append_run(ByteString& raw, std::size_t limit, std::size_t from, std::size_t to,
                             Site where) {
  const std::size_t length = to - from;
  if (raw.size() + length > limit) {
    pos_ = from + (limit - raw.size()) + 1;  // up to the byte that passes
    throw Error(err::kIllegalFunctionCall, where, Why::FieldTooLong);
  }
  raw.append(reinterpret_cast<const char*>(buffer_.data() + from), length);
}

std::size_t FieldReader::run_end(std::size_t from, bool quoted) const noexcept {
  return quoted ? find_run_end<true>(buffer_.data(), from, fill_) : find_run_end<false>(buffer_.data(), from, fill_);
}

std::size_t FieldReader::next_field_start(std::size_t at) const noexcept {
  if (at >= fill_) return 0;
  if (buffer_[at] == kComma) return at + 1;
  if (buffer_[at] != kCr || at + 1 >= fill_) return 0;
  return buffer_[at + 1] == kLf ? at + 2 : at + 1;
}

// Inlined into read_field, which calls it for nearly every field.
[[gnu::always_inline]] inline bool FieldReader::find_plain_field(PlainField& field) const noexcept {
  if (!more_) return false;
  std::size_t first = pos_;
  while (first < fill_ && buffer_[first] == kBlank) ++first;
  if (first >= fill_) return false;

  if (buffer_[first] == kQuote) {
    const std::size_t close = run_end(first + 1, true);
    if (close >= fill_ || buffer_[close] != kQuote) return false;
    if (close - first > kMaxRawLength) return false;  // the raw text, opening quote included
    field.next = next_field_start(close + 1);
    field.from = first + 1;
    field.length = close - first - 1;
    return field.next != 0;
  }

  field.from = first;
  const unsigned char b = buffer_[first];
  if (b == kComma || b == kCr) {  // an empty field
    field.length = 0;
    field.next = next_field_start(first);
    return field.next != 0;
  }
  if (kStartsOtherwise[b]) return false;
  const std::size_t stop = run_end(first + 1, false);
  if (stop - first > kMaxRawLength) return false;  // the raw text, trailing blanks included
  field.next = next_field_start(stop);
  std::size_t end = stop;
  while (buffer_[end - 1] == kBlank) --end;  // buffer_[first] is no blank
  field.length = end - first;
  return field.next != 0;
}

std::string_view FieldReader::next_field(Site where) {
  PlainField plain;
  if (find_plain_field(plain)) {
    pos_ = plain.next;
    return {reinterpret_cast<const char*>(buffer_.data() + plain.from), plain.length};
  }
  try {
    return read_field_stepwise(where);
  } catch (const std::bad_alloc&) {
    throw Error(err::kOutOfStringSpace, where, Why::NoStringSpace);
  }
}

FieldReader::Stop FieldReader::collect(ByteString& raw, bool& quoted, Site where) {
  int c = next(where);
  while (c == kBlank) c = next(where);
  if (c == kEnd) throw Error(err::kInputPastEndOfFile, where, Why::EndsInsideRecord);

  quoted = c == kQuote;
  const int terminator = quoted ? kQuote : kComma;
  // The opening quote is raw text too, and takes its byte of the limit.
  const std::size_t limit = quoted ? kMaxRawLength - 1 : kMaxRawLength;
  if (quoted) {
    c = next(where);
    if (c == kEnd) return Stop::Trailing;
  }

  for (;;) {
    if (!quoted) {
      if (c == kCr) return Stop::LineEnd;
      if (c == kLf) {
        // An LF does not end a field: it goes, with the LFs right after it
        // and one CR right after those.
        do c = next(where);
        while (c == kLf);
        if (c == kCr) c = next(where);
        if (c == kEnd) return Stop::Trailing;
        continue;
      }
    }
    if (c == kNul) {
      // dropped
    } else if (c == terminator) {
      return quoted ? Stop::Trailing : Stop::Done;
    } else {
      // c came from buffer_[pos_ - 1]; it and the ordinary bytes after it in
      // the buffer go into the raw text as one run.
      const std::size_t from = pos_ - 1;
      const std::size_t to = run_end(pos_, quoted);
      append_run(raw, limit, from, to, where);
      pos_ = to;
    }
    c = next(where);
    if (c == kEnd) return Stop::Trailing;
  }
}

FieldReader::Stop FieldReader::trailing_part(Site where) {
  for (;;) {
    const int c = next(where);
    if (c == kBlank) continue;
    if (c == kComma) return Stop::Done;
    if (c == kCr) return Stop::LineEnd;
    if (c != kEnd) push_back();  // it begins the next field
    return Stop::Done;
  }
}

void FieldReader::line_end(Site where) {
  const int c = next(where);
  if (c != kLf && c != kEnd) push_back();
}

}  // namespace kestrand
