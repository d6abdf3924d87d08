/*
 * Refuses the next record once a table already counts 65,535 records.
 */
#include "app/record_reader.h"

namespace kestrand {

void check_record_ceiling(std::uint64_t records) {
  if (records >= kMaxRecordCount) throw Error(err::kIllegalFunctionCall, site::kRecordCount, Why::RecordLimit);
}

}  // namespace kestrand
