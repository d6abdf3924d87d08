// Byte strings: text as 8-bit bytes with no character translation. A byte
// string holds at most 32,767 bytes; building a longer one raises error 5,
// and running out of storage while building one raises error 14.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace kestrand {

using ByteString = std::string;

inline constexpr std::size_t kMaxStringLength = 32767;

// Raises error 5 when a string of `length` bytes could not be built.
inline void check_string_length(std::size_t length, Site where) {
  if (length > kMaxStringLength) throw Error(err::kIllegalFunctionCall, where);
}

// Appends `tail` to `s` under the byte-string rules.
inline void append_checked(ByteString& s, std::string_view tail, Site where) {
  check_string_length(s.size() + tail.size(), where);
  try {
    s.append(tail);
  } catch (const std::bad_alloc&) {
    throw Error(err::kOutOfStringSpace, where);
  }
}

}  // namespace kestrand
