// What a conversion reads of its table's header before it writes anything,
// and whether it takes the table. Also the whole header of an empty table,
// which a conversion writes into a table it creates.
//
// The header's layout, by offset from the file's first byte (position 1 is
// offset 0):
//   0       version: 3, dBASE III without a memo file
//   1-3     date of the last update: year - 1900, month, day
//   4-7     record count, low byte first (a conversion writes only 4 and 5)
//   8-9     header length, low byte first
//   10-11   record length, low byte first
//   12-31   zero
//   32-     one 32-byte descriptor per field, then the terminator 0x0D, the
//           header's last byte
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "files/open_files.h"

namespace kestrand::header {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kDate = 1;
inline constexpr std::size_t kCount = 4;
inline constexpr std::size_t kHeaderLength = 8;
inline constexpr std::size_t kRecordLength = 10;
inline constexpr std::size_t kPrefixLength = 32;
// In a field's descriptor.
inline constexpr std::size_t kDescriptorLength = 32;
inline constexpr std::size_t kFieldName = 0;  // ten characters and a NUL at least
inline constexpr std::size_t kFieldNameLength = 11;
inline constexpr std::size_t kFieldType = 11;
inline constexpr std::size_t kFieldWidth = 16;
inline constexpr unsigned char kTerminator = 0x0D;
inline constexpr unsigned char kVersionByte = 0x03;
}  // namespace kestrand::header

namespace kestrand {

// The offsets a conversion reads and writes, as 1-based positions.
inline constexpr std::int64_t kCountPosition = header::kCount + 1;

struct TableHeader {
  std::uint32_t count = 0;
  int header_length = 0;
  int record_length = 0;
  // The header's last byte (at offset header_length - 1); -1 when the
  // header length is 0, a table of an earlier version with no header.
  int last_byte = -1;
};

// `bytes` are the header's first bytes, at least up to the record length
// (0 where the file is shorter); the last byte is not among them.
TableHeader parse_table_header(std::string_view bytes) noexcept;

// Reads the header of the table open under `number` (read_bytes: 0 past the
// end, its errors at site::kReadTable), its last byte included.
TableHeader read_table_header(OpenFiles& files, int number);

// Raises, at `where`, what a conversion into a table of `header_length` and
// `record_length` raises for a table with this header at its open step,
// before anything is written; nothing when it takes the table:
//   54 "Bad file mode": the lengths are another layout's (Why::OtherLayout),
//      or its own but the header does not end in the terminator (a header
//      cut short or overwritten, Why::TornHeader). Both lengths 0 is a table
//      an earlier version created without a header, and is taken.
//   5 "Illegal function call": the table already counts more than 65,535
//      records, which positions 5 and 6 cannot go on from
//      (Why::CountPastLimit).
void check_table_header(const TableHeader& header, int header_length, int record_length, Site where);

// One field of a table as its descriptor names it: a character field of
// `width` bytes.
struct TableField {
  std::string_view name;  // at most 10 characters
  int width;
};

// The lengths of a table of `fields`: 32 + 32 per field + 1, and 1 (the
// deletion flag) + the widths.
int header_length_of(std::span<const TableField> fields) noexcept;
int record_length_of(std::span<const TableField> fields) noexcept;

// A day, as the header's date holds it.
struct HeaderDate {
  int year;   // 1900 to 2155
  int month;  // 1 to 12
  int day;    // 1 to 31
};

// Today in local time.
HeaderDate today() noexcept;

// The header of an empty table of `fields` last updated on `date`: the
// 32-byte prefix (count 0 and the lengths above), one descriptor per field
// (name padded with NUL bytes, type 'C', the width, no decimals) and the
// terminator. No end-of-file byte follows it: records go straight after the
// header.
std::string empty_table_header(std::span<const TableField> fields, HeaderDate date);

}  // namespace kestrand
