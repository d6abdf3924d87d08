/*
 * Decodes header positions 5 to 12 into the count and both lengths, then decides whether a
 * conversion takes the table.
 */
#include "app/table_header.h"

#include "errors/error.h"

namespace kestrand {

TableHeader parse_table_header(const std::array<unsigned char, kHeaderPositions>& bytes) noexcept {
  TableHeader header;
  header.count = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                 static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  header.header_length = bytes[4] | bytes[5] << 8;
  header.record_length = bytes[6] | bytes[7] << 8;
  return header;
}

int table_refusal(const TableHeader& header, const Profile& profile) noexcept {
  // Lengths are checked before the count, so a foreign layout gives 54 even with an oversized
  // count.
  const bool created_empty = header.header_length == 0 && header.record_length == 0;
  const bool own_layout =
      header.header_length == profile.header_length && header.record_length == profile.record_length;
  if (!created_empty && !own_layout) return err::kBadFileMode;
  // Bytes 0, 0, 1, 0 give 65,536, which two bytes cannot continue.
  if (header.count > 0xFFFF) return err::kIllegalFunctionCall;
  return 0;
}

}  // namespace kestrand
