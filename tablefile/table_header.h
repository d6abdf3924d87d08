// What a conversion reads of its table's header before it writes anything,
// and whether it takes the table. The conversion's open step and the dry run
// both read it here. Also the whole header of an empty table, which a
// conversion writes when it creates a missing table.
//
//   position  1      version: 3, dBASE III without a memo file
//   positions 2-4    date of the last update: year - 1900, month, day
//   positions 5-8    record count, low byte first (only 5 and 6 are written)
//   positions 9-10   header length, low byte first
//   positions 11-12  record length, low byte first
//   positions 13-32  zero
//   then one 32-byte descriptor per field and the terminator 0x0D
#pragma once

#include <cstdint>
#include <span>
#include <string>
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

// One field of a table as its descriptor names it: a character field of
// `width` bytes.
struct TableField {
  std::string_view name;  // at most 10 characters
  int width;
};

// A day, as header positions 2 to 4 hold it.
struct HeaderDate {
  int year;   // 1900 to 2155
  int month;  // 1 to 12
  int day;    // 1 to 31
};

// Today in local time.
HeaderDate today() noexcept;

// The header of an empty table of `fields` last updated on `date`: the
// 32-byte prefix (count 0, header length 32 + 32 per field + 1, record
// length 1 + the widths), one descriptor per field (name padded with NUL
// bytes, type 'C', the width, no decimals) and the terminator. No
// end-of-file byte follows it: records go straight after the header.
std::string empty_table_header(std::span<const TableField> fields, HeaderDate date);

}  // namespace kestrand
