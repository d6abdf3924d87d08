/*
 * Turns a table header's bytes into its record count and lengths, reads those bytes from an open
 * table, decides whether a conversion takes the table, and builds the whole header of an empty
 * table. read_table_header reads only offsets 4 to 11, then the header's last byte, and
 * check_table_header judges the result. header_length_of and record_length_of give the lengths
 * that empty_table_header writes and that a conversion checks against.
 */
#include "tablefile/table_header.h"

#include <algorithm>
#include <ctime>

#include "errors/error.h"
#include "tablefile/table_file.h"

namespace kestrand {

namespace {

std::uint32_t byte_at(std::string_view bytes, std::size_t i) noexcept {
  // An index past the end of `bytes` reads as 0, so a short slice parses as zeros instead of
  // reading out of range.
  return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
}

}  // namespace

TableHeader parse_table_header(std::string_view bytes) noexcept {
  const auto at = [bytes](std::size_t i) { return byte_at(bytes, i); };
  TableHeader h;
  h.count = at(header::kCount) | at(header::kCount + 1) << 8 | at(header::kCount + 2) << 16 |
            at(header::kCount + 3) << 24;
  h.header_length = static_cast<int>(at(header::kHeaderLength) | at(header::kHeaderLength + 1) << 8);
  h.record_length = static_cast<int>(at(header::kRecordLength) | at(header::kRecordLength + 1) << 8);
  return h;
}

TableHeader read_table_header(OpenFiles& files, int number) {
  // From the count on: nothing before it is read.
  constexpr std::size_t kFirst = header::kCount;
  constexpr std::size_t kEnd = header::kRecordLength + 2;
  const std::string bytes = read_bytes(files, number, kFirst + 1, kEnd - kFirst);
  // The kFirst zero bytes put in front keep every offset where the layout places it; the version
  // and date then parse as 0, and nothing uses them.
  TableHeader h = parse_table_header(std::string(kFirst, '\0') + bytes);
  if (h.header_length > 0) {
    // Position header_length is offset header_length - 1, where the terminator lies; for a
    // 193-byte header that is position 193.
    h.last_byte = static_cast<unsigned char>(read_bytes(files, number, h.header_length, 1).front());
  }
  return h;
}

void check_table_header(const TableHeader& h, int header_length, int record_length, Site where) {
  const bool headerless = h.header_length == 0 && h.record_length == 0;
  const bool own_layout = h.header_length == header_length && h.record_length == record_length;
  if (!headerless && !own_layout) throw Error(err::kBadFileMode, where, Why::OtherLayout);
  if (own_layout && h.last_byte != header::kTerminator) {
    throw Error(err::kBadFileMode, where, Why::TornHeader);
  }
  // Only the two low count bytes are written, so a count above 65,535 cannot be carried on.
  if (h.count > 0xFFFF) throw Error(err::kIllegalFunctionCall, where, Why::CountPastLimit);
}

int header_length_of(std::span<const TableField> fields) noexcept {
  // Five fields give 32 + 5 * 32 + 1 = 193.
  return static_cast<int>(header::kPrefixLength + header::kDescriptorLength * fields.size() + 1);
}

int record_length_of(std::span<const TableField> fields) noexcept {
  int length = 1;  // the deletion flag
  for (const TableField& field : fields) length += field.width;
  return length;
}

HeaderDate today() noexcept {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // When the local time cannot be had, the date written is 1980-01-01.
  if (::localtime_r(&now, &local) == nullptr) return {1980, 1, 1};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string empty_table_header(std::span<const TableField> fields, HeaderDate date) {
  using namespace header;
  const auto header_length = static_cast<std::size_t>(header_length_of(fields));
  const auto record_length = static_cast<std::size_t>(record_length_of(fields));

  std::string bytes(header_length, '\0');
  const auto put = [&bytes](std::size_t at, std::size_t value) { bytes[at] = static_cast<char>(value & 0xFF); };
  put(kVersion, kVersionByte);
  put(kDate, static_cast<std::size_t>(date.year - 1900));
  put(kDate + 1, static_cast<std::size_t>(date.month));
  put(kDate + 2, static_cast<std::size_t>(date.day));
  put(kHeaderLength, header_length);
  // Lengths go low byte first: 2369 is written as 0x41, then 0x09.
  put(kHeaderLength + 1, header_length >> 8);
  put(kRecordLength, record_length);
  put(kRecordLength + 1, record_length >> 8);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t at = kPrefixLength + kDescriptorLength * i;
    // Names longer than ten characters are cut, so the zeroed eleven-byte slot keeps at least one
    // NUL after the name.
    const std::string_view name = fields[i].name.substr(0, kFieldNameLength - 1);
    bytes.replace(at + kFieldName, name.size(), name);
    bytes[at + kFieldType] = 'C';
    put(at + kFieldWidth, static_cast<std::size_t>(fields[i].width));
  }
  // The terminator's offset, 32 + 32 per field, lies just past the last descriptor.
  bytes.back() = static_cast<char>(kTerminator);
  return bytes;
}

}  // namespace kestrand
