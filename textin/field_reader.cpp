#include "textin/field_reader.h"

#include <algorithm>
#include <initializer_list>
#include <new>
#include <utility>

namespace kestrand {

namespace {

constexpr unsigned char kBlank = 0x20;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kQuote = 0x22;
constexpr unsigned char kComma = 0x2C;
constexpr unsigned char kNul = 0x00;
constexpr unsigned char kEndOfFileMark = 0x1A;

using ByteSet = std::array<bool, 256>;

constexpr ByteSet byte_set(std::initializer_list<unsigned char> members) {
  ByteSet set{};
  for (const unsigned char b : members) set[b] = true;
  return set;
}

// Bytes that stop a run of ordinary bytes inside a field, which otherwise
// goes into the raw text as it stands.
constexpr ByteSet kStopsUnquoted = byte_set({kComma, kCr, kLf, kNul, kEndOfFileMark});
constexpr ByteSet kStopsQuoted = byte_set({kQuote, kNul, kEndOfFileMark});

}  // namespace

int FieldReader::next(Site where) {
  if (!more_) return kEnd;
  if (pos_ == fill_) {
    const std::size_t got = std::min(source_.read_block(buffer_.data(), kBlockSize, where), kBlockSize);
    taken_ += got;
    fill_ = got;
    pos_ = 0;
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

bool FieldReader::at_end(Site where) {
  if (!more_) return true;
  if (next(where) == kEnd) return true;
  push_back();
  return false;
}

ByteString FieldReader::read_field(Site where) {
  try {
    ByteString raw;
    Stop stop = collect(raw, where);
    if (stop == Stop::Trailing) stop = trailing_part(where);
    if (stop == Stop::LineEnd) line_end(where);
    return field_value(std::move(raw));
  } catch (const std::bad_alloc&) {
    throw Error(err::kOutOfStringSpace, where);
  }
}

void FieldReader::append_run(ByteString& raw, std::size_t from, std::size_t to, Site where) {
  const std::size_t length = to - from;
  if (raw.size() + length > kMaxRawLength) {
    pos_ = from + (kMaxRawLength - raw.size()) + 1;  // up to the byte that passes
    throw Error(err::kIllegalFunctionCall, where);
  }
  raw.append(reinterpret_cast<const char*>(buffer_.data() + from), length);
}

FieldReader::Stop FieldReader::collect(ByteString& raw, Site where) {
  int c = next(where);
  while (c == kBlank) c = next(where);
  if (c == kEnd) throw Error(err::kInputPastEndOfFile, where);

  const bool quoted = c == kQuote;
  const int terminator = quoted ? kQuote : kComma;
  const ByteSet& stops = quoted ? kStopsQuoted : kStopsUnquoted;
  if (quoted) {
    append_run(raw, pos_ - 1, pos_, where);  // the opening quote is raw text too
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
      std::size_t to = pos_;
      while (to < fill_ && !stops[buffer_[to]]) ++to;
      append_run(raw, from, to, where);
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

ByteString field_value(ByteString raw) {
  std::size_t start = raw.find_first_not_of(" \t");
  if (start == ByteString::npos) return {};
  std::size_t stop;
  if (raw[start] == '"') {
    ++start;
    stop = raw.find('"', start);
    if (stop == ByteString::npos) stop = raw.size();
  } else {
    stop = raw.find_last_not_of(' ') + 1;  // raw[start] is not a blank
  }
  raw.erase(stop);
  raw.erase(0, start);
  return raw;
}

}  // namespace kestrand
