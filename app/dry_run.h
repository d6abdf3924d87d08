// kestrand --check: what each conversion would do, told before anything is
// written. The exports are read with the conversion's own field reader, name
// look-up and record plan, each byte once; the tables are opened as the
// conversion opens them and go through the conversion's own checks, in its
// order, so the outcome told is the outcome a conversion meets. Tables are
// never created, locked or written, and nothing waits: a FIFO export is
// left unread.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/profiles.h"
#include "app/record_plan.h"
#include "errors/error.h"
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
// conversion would stop. `end_of_text` gives ByteScan::end_of_text of the
// whole export (asked only when a record is cut short), which tells a tail
// of blank lines from a record cut short.
RecordPreview preview_records(FieldReader& reader, const RecordPlan& plan, std::uint64_t stored,
                              const std::function<std::uint64_t()>& end_of_text);

// Everything found out about one conversion, in the order the conversion
// meets it: the export's open, then the table's open, its lock, its header
// and whether it may be written, then the records.
struct ConversionCheck {
  const Profile* profile = nullptr;

  // The export as found on disk: its name, or the names that differ from
  // the built-in one only in case when two or more do (none is taken).
  std::string export_name;
  std::vector<std::string> export_ambiguous;
  // 0 when it opens, or the error its opening raises and the system's reason.
  int export_error = 0;
  int export_cause = 0;
  // A FIFO (or a device): left unread, so that a producer's records are
  // not taken from the conversion, and a dry run never waits.
  bool export_unread = false;

  // The table as found; present, or missing and created by a conversion.
  std::string table_name;
  std::vector<std::string> table_ambiguous;
  bool table_present = false;
  bool table_empty = false;  // present without a byte: the conversion writes the empty table's header
  // The first refusal the conversion's open step would meet (0: none): the
  // error, where it would be raised and the system's reason.
  int refusal = 0;
  Site refusal_site{};
  int refusal_cause = 0;
  bool header_read = false;
  TableHeader header;

  RecordPreview records;
  ByteScan bytes;

  // Both files open and the table is taken: the conversion reaches its
  // records (and they were read here).
  bool reaches_records() const noexcept;
  // The conversion would run to its completion message, without the bell.
  bool clean() const noexcept;
  // The export is present and its conversion would end early or be refused.
  bool troubled() const noexcept;
  bool export_missing() const noexcept { return export_error == err::kFileNotFound && export_cause == ENOENT; }
};

// Checks the conversion of `profile` in the current directory.
ConversionCheck check_conversion(const Profile& profile);

// The lines told for one conversion, and for the whole run.
std::string describe(const ConversionCheck& check);
std::string describe_all(const std::vector<ConversionCheck>& checks);

// Runs the checks of the three conversions, puts what they found in
// `report` and returns the exit status: 0 when every export present would
// convert cleanly, kExitEndedEarly when one would end early or be refused,
// or when there is no export at all.
int run_check(std::string& report);

// kestrand --check KEYS: the same for the run those menu keys would make
// (only '1', '2', '3' and Escape, as the command line checked).
int run_check_keys(std::string_view keys, std::string& report);

}  // namespace kestrand
