// What a conversion reads of its table's header before it writes anything,
// and whether it takes the table. The conversion's open step and the dry run
// both read it here.
//
//   positions 5-8    record count, low byte first (only 5 and 6 are written)
//   positions 9-10   header length, low byte first
//   positions 11-12  record length, low byte first
#pragma once

#include <cstdint>
#include <string_view>

#include "files/open_files.h"

namespace kestrand {

struct TableHeader {
  std::uint32_t count = 0;
  int header_length = 0;
  int record_length = 0;
};

// Header bytes 5 and 6 hold the record count, low byte first.
inline constexpr std::int64_t kCountPosition = 5;
// The positions a conversion reads, 5 to 12.
inline constexpr std::int64_t kHeaderFirstPosition = 5;
inline constexpr std::size_t kHeaderPositions = 8;

// `bytes` are the kHeaderPositions bytes from position 5 on, 0 where the
// file is shorter.
TableHeader parse_table_header(std::string_view bytes) noexcept;

// Reads the header of the table open under `number` (read_bytes: 0 past the
// end, its errors at site::kReadByte).
TableHeader read_table_header(OpenFiles& files, int number);

// The error number a conversion into a table of `header_length` and
// `record_length` raises for a table with this header, at its open step and
// before anything is written, or 0 when it takes the table:
//   54 "Bad file mode": the lengths are another layout's. Both 0 is a table
//      created empty, which has no header yet, and is taken.
//   5 "Illegal function call": the table already counts more than 65,535
//      records, which positions 5 and 6 cannot go on from.
int table_refusal(const TableHeader& header, int header_length, int record_length) noexcept;

}  // namespace kestrand
