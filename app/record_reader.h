// Reading an export's fields by a conversion's record plan, into the record
// being built: the record loop of every conversion, the dry run's too (which
// runs the conversion itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "app/record_plan.h"
#include "app/sites.h"
#include "errors/byte_string.h"
#include "textin/field_reader.h"

namespace kestrand {

// Every field is padded with this many blanks before it is cut to its
// width (the pad string of 50 blanks).
inline constexpr std::size_t kPadLength = 50;
// The most records a table can count: what header bytes 5 and 6 can hold.
inline constexpr std::uint64_t kMaxRecordCount = 65535;

// Refuses, with 5 at site::kRecordCount, the record that would take a table
// that counts `records` past kMaxRecordCount, before anything of it is read.
void check_record_ceiling(std::uint64_t records);

// Reads `fields` (a layout action's, or a whole record's) from `reader` and
// hands each one whose text is not empty to `take(place, text)` (an empty
// field leaves the blank-filled record as it is); `at_field` is left at the
// field being read (its number in the record) when a failure comes, and at
// the last one otherwise. Each field is padded before it is cut, so one too
// long to take the pad raises 5 before it is handed on. Read errors come as
// the reader raises them; the fields read before stay read and handed on. A
// template so that the conversion's record loop, run for every field of the
// largest exports, calls nothing it does not need.
template <class Take>
void read_fields(FieldReader& reader, std::span<const FieldPlace> fields, std::size_t& at_field, Take&& take) {
  if (fields.empty()) return;
  std::size_t at = 0;
  try {
    reader.read_fields(fields.size(), at, [&](std::size_t i, std::string_view field) {
      if (field.size() + kPadLength > kMaxStringLength) {
        throw Error(err::kIllegalFunctionCall, site::kBuildString, Why::FieldTooLong);
      }
      take(fields[i], field);
    });
  } catch (...) {
    at_field = fields[at].field;
    throw;
  }
  at_field = fields.back().field;
}

// Copies a field's `n` bytes into the record. Most fields are short, and
// none the conversion keeps is longer than 64 bytes: two fixed-size copies
// that may overlap cover 4 to 64 bytes without a library call, which is
// most of a field's cost here.
inline void copy_bytes(char* to, const char* from, std::size_t n) noexcept {
  if (n >= 16) {
    if (n > 64) {
      std::memcpy(to, from, n);
    } else if (n > 32) {
      std::memcpy(to, from, 32);
      std::memcpy(to + n - 32, from + n - 32, 32);
    } else {
      std::memcpy(to, from, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
    }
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

// Puts `field` in its place in `record` (blank-filled beforehand). No
// width passes the pad's length, so copying up to the width it keeps gives
// the bytes padding and cutting would.
inline void copy_field(char* record, const FieldPlace& place, std::string_view field) noexcept {
  copy_bytes(record + place.offset, field.data(), field.size() < place.width ? field.size() : place.width);
}

}  // namespace kestrand
