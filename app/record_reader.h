// Reading an export's records by a conversion's record plan: the one loop
// that the conversion (building each record in place) and the dry run (only
// reading) both run, so what the dry run tells is what the conversion meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "app/record_plan.h"

namespace kestrand {

class FieldReader;

// Every field is padded with this many blanks before it is cut to its
// width (the pad string of 50 blanks).
inline constexpr std::size_t kPadLength = 50;
// The most records a table can count: what header bytes 5 and 6 can hold.
inline constexpr std::uint64_t kMaxRecordCount = 65535;

// Told of every field a record read takes from the export.
class FieldObserver {
 public:
  // The field `place` stands for was read, and is `length` bytes long.
  virtual void field_read(const FieldPlace& place, std::size_t length) = 0;

 protected:
  ~FieldObserver() = default;
};

// Refuses, with 5 at site::kRecordCount, the record that would take a table
// that counts `records` past kMaxRecordCount, before anything of it is read.
void check_record_ceiling(std::uint64_t records);

// Reads `fields` (those of one layout action) from `reader`. Each field is
// padded before it is cut, so one too long to take the pad raises 5; no
// width passes the pad's length, so copying up to the width it keeps to its
// place in `record` (blank-filled beforehand) gives the bytes padding and
// cutting would. With `record` null the fields are read and dropped. Read
// errors come as the reader raises them; the fields read before stay read.
void read_fields(FieldReader& reader, std::span<const FieldPlace> fields, char* record,
                 FieldObserver* observer = nullptr);

// A whole record for a table that counts `records` so far: the ceiling,
// then every layout action's fields in turn.
void read_record(FieldReader& reader, const RecordPlan& plan, std::uint64_t records, char* record,
                 FieldObserver* observer = nullptr);

}  // namespace kestrand
