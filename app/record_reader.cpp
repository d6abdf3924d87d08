#include "app/record_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kestrand {

namespace {

// Copies a field's `n` bytes into the record. Most fields are short: two
// fixed-size copies that may overlap cover 4 to 16 bytes without a library
// call, which is most of a field's cost here.
inline void copy_bytes(char* to, const char* from, std::size_t n) noexcept {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace

void check_record_ceiling(std::uint64_t records) {
  if (records >= kMaxRecordCount) throw Error(err::kIllegalFunctionCall, site::kRecordCount, Why::RecordLimit);
}

void copy_field(char* record, const FieldPlace& place, std::string_view field) noexcept {
  copy_bytes(record + place.offset, field.data(), std::min(field.size(), place.width));
}

void read_fields(FieldReader& reader, std::span<const FieldPlace> fields, std::size_t& at_field, char* record) {
  read_fields(reader, fields, at_field, [record](const FieldPlace& place, std::string_view field) {
    copy_field(record, place, field);
  });
}

}  // namespace kestrand
