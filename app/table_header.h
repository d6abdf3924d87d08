// What a conversion reads of its table's header before it writes anything,
// and whether it takes the table. Pure: the bytes are read by the caller.
//
//   positions 5-8    record count, low byte first (only 5 and 6 are written)
//   positions 9-10   header length, low byte first
//   positions 11-12  record length, low byte first
#pragma once

#include <array>
#include <cstdint>

#include "app/profiles.h"

namespace kestrand {

struct TableHeader {
  std::uint32_t count = 0;
  int header_length = 0;
  int record_length = 0;
};

// The positions a conversion reads, 5 to 12.
inline constexpr int kHeaderFirstPosition = 5;
inline constexpr int kHeaderPositions = 8;

// `bytes[i]` is the byte at position 5 + i, 0 where the file is shorter.
TableHeader parse_table_header(const std::array<unsigned char, kHeaderPositions>& bytes) noexcept;

// The error number a conversion by `profile` raises for a table with this
// header, at its open step and before anything is written, or 0 when it
// takes the table:
//   54 "Bad file mode": the lengths are another layout's. Both 0 is a table
//      created empty, which has no header yet, and is taken.
//   5 "Illegal function call": the table already counts more than 65,535
//      records, which positions 5 and 6 cannot go on from.
int table_refusal(const TableHeader& header, const Profile& profile) noexcept;

}  // namespace kestrand
