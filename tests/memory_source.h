// A BlockSource over bytes held in memory, for exercising the field syntax
// without files (a test double of the export's file). It can hand out shorter blocks than asked for (as a pipe
// would) and fail a chosen read once, as a failing device would.
//
// Unless told otherwise it hands out blocks as large as the reader asks for;
// a cap (512 bytes, say) makes a few hundred bytes of input already cross
// block boundaries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "textin/field_reader.h"

namespace kestrand {

class MemorySource final : public BlockSource {
 public:
  // `block_limit` caps every block handed out (0 means no cap).
  explicit MemorySource(std::string_view bytes, std::size_t block_limit = 0)
      : bytes_(bytes), block_limit_(block_limit) {}

  // The read with index `read_index` (0-based, counting successful and failed
  // reads) raises `number` instead of delivering bytes; the next read goes on
  // where the failed one would have started.
  void fail_read(std::size_t read_index, int number) {
    fail_at_ = read_index;
    fail_number_ = number;
  }

  std::size_t read_block(unsigned char* into, std::size_t capacity, Site where) override {
    const std::size_t index = reads_++;
    if (fail_number_ != 0 && index == fail_at_) throw Error(fail_number_, where);
    std::size_t n = std::min(capacity, bytes_.size() - offset_);
    if (block_limit_ != 0) n = std::min(n, block_limit_);
    if (n != 0) std::memcpy(into, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }

  std::size_t reads() const noexcept { return reads_; }
  std::size_t offset() const noexcept { return offset_; }

 private:
  std::string bytes_;
  std::size_t block_limit_;
  std::size_t offset_ = 0;
  std::size_t reads_ = 0;
  std::size_t fail_at_ = 0;
  int fail_number_ = 0;
};

// The next field's value as a string of its own: what the tests compare.
inline std::string read_field(FieldReader& reader) { return std::string(reader.next_field()); }

}  // namespace kestrand
