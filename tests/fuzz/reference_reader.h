// A slow, literal model of the text export syntax: one byte at a time, no
// runs, no buffer tricks, each rule written the way it reads. The fuzz
// target and the unit tests compare FieldReader against it on the same
// bytes, block sizes and read failures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::reference {

inline constexpr std::size_t kMaxRaw = 32766;

// The result of one operation: a value, or an error number.
struct Outcome {
  int error = 0;
  std::string value;
  bool operator==(const Outcome&) const = default;
};

class Reader {
 public:
  // Blocks are `block` bytes long (the last one shorter); the read with index
  // `fail_at` fails with `fail_number` (0: none fails).
  explicit Reader(std::string_view bytes, std::size_t block = 512, std::size_t fail_at = 0,
                  int fail_number = 0)
      : in_(bytes), block_(block), fail_at_(fail_at), fail_number_(fail_number) {}

  // Offset of the next byte to deliver.
  std::uint64_t position() const { return pos_; }

  Outcome end_test() {
    try {
      if (!more_) return {0, "T"};
      if (next() < 0) return {0, "T"};
      --pos_;
      return {0, "F"};
    } catch (const Failure& f) {
      return {f.number, {}};
    }
  }

  Outcome read_field() {
    try {
      return {0, value(delimit())};
    } catch (const Failure& f) {
      return {f.number, {}};
    }
  }

 private:
  struct Failure {
    int number;
  };

  int next() {
    if (!more_) return -1;
    if (pos_ == loaded_) {
      const std::size_t index = reads_++;
      if (fail_number_ != 0 && index == fail_at_) throw Failure{fail_number_};
      const std::size_t n = std::min(block_, in_.size() - loaded_);
      loaded_ += n;
      if (n == 0) {
        more_ = false;
        return -1;
      }
    }
    const auto b = static_cast<unsigned char>(in_[pos_]);
    ++pos_;
    if (b == 0x1A) {
      --pos_;
      more_ = false;
      return -1;
    }
    return b;
  }

  void add(std::string& raw, int c) {
    if (raw.size() == kMaxRaw) throw Failure{5};
    raw.push_back(static_cast<char>(c));
  }

  std::string delimit() {
    std::string raw;
    int c = next();
    while (c == ' ') c = next();
    if (c < 0) throw Failure{62};

    int terminator = ',';
    bool trailing = true;
    bool line_end = false;
    bool collecting = true;
    if (c == '"') {
      add(raw, c);
      terminator = '"';
      c = next();
      if (c < 0) collecting = false;
    }
    while (collecting) {
      if (terminator == ',' && c == '\r') {
        trailing = false;
        line_end = true;
        break;
      }
      if (terminator == ',' && c == '\n') {
        while (c == '\n') c = next();
        if (c == '\r') c = next();
        if (c < 0) break;
        continue;
      }
      if (c == 0) {
        // dropped
      } else if (c == terminator) {
        if (terminator == ',') trailing = false;
        break;
      } else {
        add(raw, c);
      }
      c = next();
      if (c < 0) break;
    }
    if (trailing) {
      for (;;) {
        c = next();
        if (c == ' ') continue;
        if (c == '\r') line_end = true;
        else if (c != ',' && c >= 0) --pos_;
        break;
      }
    }
    if (line_end) {
      c = next();
      if (c != '\n' && c >= 0) --pos_;
    }
    return raw;
  }

  static std::string value(const std::string& raw) {
    std::size_t i = 0;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
    std::string out;
    if (i < raw.size() && raw[i] == '"') {
      for (++i; i < raw.size() && raw[i] != '"'; ++i) out.push_back(raw[i]);
      return out;
    }
    std::size_t end = raw.size();
    while (end > i && raw[end - 1] == ' ') --end;
    return raw.substr(i, end - i);
  }

  std::string_view in_;
  std::size_t block_;
  std::size_t fail_at_;
  int fail_number_;
  std::size_t pos_ = 0;
  std::size_t loaded_ = 0;
  std::size_t reads_ = 0;
  bool more_ = true;
};

// The line the byte at `offset` of `bytes` stands on, from 1: a line ends at
// every CR, and at every LF that does not follow a CR (a CR LF ends one).
inline std::uint64_t line_of(std::string_view bytes, std::uint64_t offset) {
  std::uint64_t line = 1;
  for (std::uint64_t i = 0; i < offset && i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))) ++line;
  }
  return line;
}

// One operation of a fixed script and where the model stood after it.
struct Result {
  Outcome outcome;
  std::uint64_t position = 0;
};

// The script the fuzz target runs: operation i is an end test when i % 3 is
// 0, else a field read; it stops after a read raises 62, or after
// `max_ops` + 1 operations. Defined in reference_script.cpp, which the fuzz
// target builds without coverage instrumentation: the model's own branches
// would only slow the search down.
inline bool is_end_test(std::size_t op) { return op % 3 == 0; }
std::vector<Result> run_script(std::string_view bytes, std::size_t block, std::size_t fail_at,
                               int fail_number, std::size_t max_ops);

}  // namespace kestrand::reference
