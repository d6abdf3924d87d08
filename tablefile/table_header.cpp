#include "tablefile/table_header.h"

#include "errors/error.h"
#include "tablefile/table_file.h"

namespace kestrand {

TableHeader parse_table_header(std::string_view bytes) noexcept {
  const auto at = [bytes](std::size_t i) -> std::uint32_t {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  TableHeader header;
  header.count = at(0) | at(1) << 8 | at(2) << 16 | at(3) << 24;
  header.header_length = static_cast<int>(at(4) | at(5) << 8);
  header.record_length = static_cast<int>(at(6) | at(7) << 8);
  return header;
}

TableHeader read_table_header(OpenFiles& files, int number) {
  return parse_table_header(read_bytes(files, number, kHeaderFirstPosition, kHeaderPositions));
}

int table_refusal(const TableHeader& header, int header_length, int record_length) noexcept {
  const bool created_empty = header.header_length == 0 && header.record_length == 0;
  const bool own_layout = header.header_length == header_length && header.record_length == record_length;
  if (!created_empty && !own_layout) return err::kBadFileMode;
  if (header.count > 0xFFFF) return err::kIllegalFunctionCall;
  return 0;
}

}  // namespace kestrand
