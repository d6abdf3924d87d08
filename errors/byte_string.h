// Byte strings: text as 8-bit bytes with no character translation. A byte
// string holds at most 32,767 bytes: a field too long to be padded in one
// raises error 5, and running out of storage while building one raises
// error 14.
#pragma once

#include <cstddef>
#include <string>

namespace kestrand {

using ByteString = std::string;

inline constexpr std::size_t kMaxStringLength = 32767;

}  // namespace kestrand
