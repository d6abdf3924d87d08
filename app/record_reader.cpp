#include "app/record_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kestrand {

void check_record_ceiling(std::uint64_t records) {
  if (records >= kMaxRecordCount) throw Error(err::kIllegalFunctionCall, site::kRecordCount, Why::RecordLimit);
}

void read_fields(FieldReader& reader, std::span<const FieldPlace> fields, std::size_t& at_field, char* record) {
  read_fields(reader, fields, at_field, [record](const FieldPlace& place, std::string_view field) {
    copy_field(record, place, field);
  });
}

}  // namespace kestrand
