// kestrand --check: what each conversion would do, told before anything is
// written. The exports are read with the conversion's own field reader, name
// look-up and record plan, and the tables' headers go through the
// conversion's own checks, so the outcome told is the outcome a conversion
// meets. Tables are only read: never created, locked or written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/profiles.h"
#include "app/record_plan.h"
#include "tablefile/table_header.h"

namespace kestrand {

class FieldReader;

// What the raw bytes of an export hold that the field syntax treats in ways
// a user may not expect. Fed the export's bytes in order, in any pieces.
class ByteScan {
 public:
  void feed(const unsigned char* bytes, std::size_t size) noexcept;

  std::uint64_t lone_lfs = 0;            // LF bytes not after a CR: they end no field
  std::uint64_t first_lone_lf_line = 0;  // 1-based line of the first one
  std::uint64_t nuls = 0;                // NUL bytes: dropped wherever they stand
  std::uint64_t first_nul_line = 0;
  bool mark_seen = false;                // an end-of-file mark (byte 26)
  std::uint64_t mark_line = 0;
  std::uint64_t after_mark = 0;          // bytes after the first mark, never read
  // The offset just past the last byte before the mark that is not a blank,
  // tab, CR, LF or NUL: from there on the export holds only "empty" bytes.
  std::uint64_t end_of_text = 0;

 private:
  std::uint64_t offset_ = 0;
  std::uint64_t line_ = 1;
  bool after_cr_ = false;
};

// How reading an export's records would end.
struct RecordPreview {
  enum class End {
    Clean,          // the export ends after a complete record
    InsideRecord,   // the export ends inside a record: 62, "Input past end of file"
    EmptyTail,      // ... and the rest after the last record is blank lines or blanks
    FieldTooLong,   // a field too long to read or to pad: 5, "Illegal function call"
    Ceiling,        // the table would pass 65,535 records: 5
    ReadFailure,    // the export could not be read further: `error`
  };
  struct Cut {
    std::uint64_t record;
    std::size_t field;
    std::size_t length;
    std::size_t width;
  };
  static constexpr std::size_t kCutsShown = 5;

  End end = End::Clean;
  std::uint64_t records = 0;      // complete records, all of which a conversion writes
  std::uint64_t stop_record = 0;  // the record at which it stops (records + 1), unless Clean
  std::size_t stop_field = 0;     // the field being read when it stopped (1-based)
  int error = 0;
  std::size_t fields_per_record = 0;
  std::uint64_t cuts = 0;         // fields longer than the width they keep
  std::vector<Cut> first_cuts;    // the first kCutsShown of them
};

// Reads records from `reader` as a conversion with `plan` does, starting with
// a table that counts `stored` records, until the export ends or the
// conversion would stop. `end_of_text` is ByteScan::end_of_text of the same
// export, which tells a tail of blank lines from a record cut short.
RecordPreview preview_records(FieldReader& reader, const RecordPlan& plan, std::uint64_t stored,
                              std::uint64_t end_of_text);

// Everything found out about one conversion.
struct ConversionCheck {
  const Profile* profile = nullptr;
  // The export: 0 when it opens, or the error its opening raises.
  int export_error = 0;
  // The table: present, its header, and the error its header or a lock held
  // by another process would make the conversion raise at its open (0: none).
  bool table_present = false;
  int table_error = 0;  // could not be read at all
  TableHeader header;
  int refusal = 0;
  bool held_by_another = false;
  RecordPreview records;
  ByteScan bytes;

  // Both files open and the table is taken: the conversion reaches its
  // records.
  bool reaches_records() const noexcept;
  // The conversion would run to its completion message, without the bell.
  bool clean() const noexcept;
  // The export is present and its conversion would end early or be refused.
  bool troubled() const noexcept;
};

// Checks the conversion of `profile` in the current directory.
ConversionCheck check_conversion(const Profile& profile);

// The lines told for one conversion, and for the whole run.
std::string describe(const ConversionCheck& check);
std::string describe_all(const std::vector<ConversionCheck>& checks);

// Runs the checks of the three conversions, puts what they found in
// `report` and returns the exit status: 0 when every export present would
// convert cleanly, kExitEndedEarly when one would end early or be refused.
int run_check(std::string& report);

}  // namespace kestrand
