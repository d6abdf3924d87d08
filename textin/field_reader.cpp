#include "textin/field_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kestrand {

namespace {

constexpr unsigned char kBlank = 0x20;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kQuote = 0x22;
constexpr unsigned char kComma = 0x2C;
constexpr unsigned char kNul = 0x00;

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
  if (pos_ == fill_ && refill(where) == 0) {
    more_ = false;
    return kEnd;
  }
  const unsigned char b = buffer_[pos_++];
  if (b == kEndOfFileMark) {
    --pos_;  // the mark stays where it is, never delivered
    more_ = false;
    return kEnd;
  }
  return b;
}

std::size_t FieldReader::refill(Site where) {
  // The block goes: the mark's line is counted while its bytes are there.
  if (mark_line_ == 0) mark_line_ = line_at(mark_index_);
  const std::size_t got = std::min(source_.read_block(buffer_.data(), kBlockSize, where), kBlockSize);
  mark_index_ = 0;
  taken_ += got;
  fill_ = got;
  pos_ = 0;
  const std::size_t chunks = got / kChunkBytes + 1;
  std::memset(buffer_.data() + got, 0, chunks * kChunkBytes - got);
  block_start_ = block_end_;
  mark_chunks(buffer_.data(), chunks, marks_.data(), lines_.data(), block_end_);
  block_end_.after_cr = got != 0 ? buffer_[got - 1] == kCr : block_start_.after_cr;
  return got;
}

std::uint64_t FieldReader::line_at(std::size_t index) const noexcept {
  const std::size_t chunk = index / kChunkBytes;
  std::uint64_t lines = lines_[chunk];
  bool after_cr = chunk == 0 ? block_start_.after_cr : buffer_[chunk * kChunkBytes - 1] == kCr;
  for (std::size_t at = chunk * kChunkBytes; at < index; ++at) {
    const unsigned char b = buffer_[at];
    if (b == kCr || (b == kLf && !after_cr)) ++lines;
    after_cr = b == kCr;
  }
  return lines + 1;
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

FieldReader::Span FieldReader::plain_field_otherwise(std::size_t first, std::size_t fill) const noexcept {
  const unsigned char* const data = buffer_.data();
  while (data[first] == kBlank) ++first;  // the byte at the fill is no blank
  if (first >= fill) return {};
  const unsigned char b = data[first];
  std::size_t from = first;
  std::size_t end = first;
  std::size_t stop = first;  // the byte after the field
  if (b == kQuote) {
    std::size_t close = first + 1;
    while (!field_bytes::kEndQuotedRun[data[close = next_mark(close)]]) ++close;
    if (close >= fill || data[close] != kQuote || close - first > kMaxRawLength) return {};
    from = first + 1;
    end = close;
    stop = close + 1;
  } else if (b != kComma && b != kCr) {  // else an empty field
    if (field_bytes::kStartOtherwise[b]) return {};
    stop = first + 1;
    while (!field_bytes::kEndUnquotedRun[data[stop = next_mark(stop)]]) ++stop;
    if (stop - first > kMaxRawLength) return {};  // the raw text, trailing blanks included
    end = stop;
    while (data[end - 1] == kBlank) --end;  // data[first] is no blank
  }
  // The comma, CR LF, or CR and another byte after it; the byte at the fill
  // is none of them.
  std::size_t next = 0;
  if (data[stop] == kComma) {
    next = stop + 1;
  } else if (data[stop] == kCr && stop + 1 < fill) {
    next = stop + 1 + static_cast<std::size_t>(data[stop + 1] == kLf);
  }
  return {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(end - from), next};
}

std::string_view FieldReader::next_field_stepwise(Site where) {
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
