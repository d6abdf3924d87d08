#include "tablefile/table_header.h"

#include <algorithm>
#include <ctime>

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

HeaderDate today() noexcept {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return {1980, 1, 1};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string empty_table_header(std::span<const TableField> fields, HeaderDate date) {
  constexpr std::size_t kPrefix = 32;
  constexpr std::size_t kDescriptor = 32;
  constexpr std::size_t kNameLength = 11;  // ten characters and a NUL at least
  constexpr std::size_t kType = 11;
  constexpr std::size_t kWidth = 16;
  constexpr char kTerminator = 0x0D;

  const std::size_t header_length = kPrefix + kDescriptor * fields.size() + 1;
  std::size_t record_length = 1;  // the deletion flag
  for (const TableField& field : fields) record_length += static_cast<std::size_t>(field.width);

  std::string header(header_length, '\0');
  const auto put = [&header](std::size_t at, std::size_t value) { header[at] = static_cast<char>(value & 0xFF); };
  put(0, 0x03);
  put(1, static_cast<std::size_t>(date.year - 1900));
  put(2, static_cast<std::size_t>(date.month));
  put(3, static_cast<std::size_t>(date.day));
  put(8, header_length);
  put(9, header_length >> 8);
  put(10, record_length);
  put(11, record_length >> 8);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t at = kPrefix + kDescriptor * i;
    header.replace(at, std::min(fields[i].name.size(), kNameLength - 1), fields[i].name.substr(0, kNameLength - 1));
    header[at + kType] = 'C';
    put(at + kWidth, static_cast<std::size_t>(fields[i].width));
  }
  header.back() = kTerminator;
  return header;
}

}  // namespace kestrand
