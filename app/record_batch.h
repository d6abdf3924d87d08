// Whole records collected for one positioned write: the record being built
// lies blank-filled at the end of the buffer until it is complete, and only
// complete records are handed out for writing.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kestrand {

class RecordBatch {
 public:
  // About this many bytes of records are written at a time.
  static constexpr std::size_t kTargetBytes = 64 * 1024;

  // Forgets every record and sets the record length.
  void start(std::size_t record_length) {
    record_length_ = record_length;
    capacity_ = record_length == 0 ? 1 : (kTargetBytes + record_length - 1) / record_length;
    records_ = 0;
    buffer_.assign(capacity_ * record_length_, ' ');
  }

  // The record being built: the one after the complete records, filled in
  // place. begin_record blanks it; end_record makes it one of the batch.
  char* current() noexcept { return buffer_.data() + records_ * record_length_; }
  void begin_record() noexcept { std::memset(current(), ' ', record_length_); }
  void end_record() noexcept { ++records_; }

  std::size_t records() const noexcept { return records_; }
  std::size_t record_length() const noexcept { return record_length_; }
  bool full() const noexcept { return records_ == capacity_; }
  // The complete records, for writing.
  std::string_view bytes() const noexcept { return {buffer_.data(), records_ * record_length_}; }
  // Empties the batch (its records were written, or given up).
  void clear() noexcept { records_ = 0; }

 private:
  std::string buffer_;
  std::size_t record_length_ = 0;
  std::size_t capacity_ = 1;
  std::size_t records_ = 0;
};

}  // namespace kestrand
