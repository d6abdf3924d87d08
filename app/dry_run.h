// kestrand --check: what the conversions would do, told before anything is
// written. The dry run is the program itself: the same step runner runs the
// conversions their keys start, through the dry system calls
// (files/dry_calls.h), which read for real but keep every write, creation
// and lock in memory, and never wait. So what it tells (refusals, steps,
// bells, fatal reports, counts) is what the conversion meets. What it
// notes besides (fields cut, line ends, NUL bytes, the end-of-file mark)
// comes from the same record loop and from the export's bytes as the
// conversion reads them, each once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/record_plan.h"
#include "app/run_observer.h"

namespace kestrand {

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
  void step(unsigned char byte) noexcept;

  std::uint64_t offset_ = 0;
  std::uint64_t line_ = 1;
  bool after_cr_ = false;
};

// One conversion of a dry run, as it went.
struct ConversionStory {
  const Profile* profile = nullptr;
  char key = 0;
  // The files as found when it began: a name, or the names that differ
  // from the built-in one only in case when two or more do (none is taken).
  std::string export_name;
  std::string table_name;
  std::vector<std::string> table_ambiguous;
  bool table_missing = false;
  // The table passed the open step: its header, and whether it was given
  // the empty table's header.
  bool taken = false;
  TableHeader header;
  bool header_given = false;
  // A FIFO export (or a device): left unread.
  bool export_unread = false;
  // What was told of it, in order: failures with how they were handled.
  std::vector<FailureTold> failures;
  // The count stored, when it completed.
  bool completed = false;
  long stored = 0;  // the count it found
  long count = 0;   // the count it reached (stored when completed)

  // Fields longer than their width, and the first few of them.
  struct Cut {
    std::uint64_t record;
    std::size_t field;
    std::size_t length;
    std::size_t width;
  };
  static constexpr std::size_t kCutsShown = 5;
  std::uint64_t cuts = 0;
  std::vector<Cut> first_cuts;
  ByteScan bytes;

  // The export could not be opened: missing, ambiguous, refused.
  const FailureTold* export_refusal() const noexcept;
  // The table refused the conversion at its open step.
  const FailureTold* table_refusal() const noexcept;
  bool export_missing() const noexcept;
  // Ran to its completion message without a bell or a fatal report.
  bool clean() const noexcept;
};

// Runs the program on the dry system calls with `keys` as its keys (one
// byte a key, then the end of the input), in the current directory.
// Returns the run's exit status; `stories` gets one story per conversion
// begun.
int dry_run(std::string_view keys, std::vector<ConversionStory>& stories);

// The report of a dry run of each conversion as the first of its own run
// (`kestrand --check`) or of one run of `keys` (`kestrand --check KEYS`).
std::string describe_each(const std::vector<ConversionStory>& stories);
std::string describe_run(const std::vector<ConversionStory>& stories, int exit_status);

// `kestrand --check`: runs each conversion as the first of its own run,
// puts the report in `report` and returns the exit status: 0 when every
// export present would convert cleanly (or was left unread and nothing
// else stands in the way), kExitEndedEarly when one would end early or be
// refused, or when there is no export at all.
int run_check(std::string& report);

// `kestrand --check KEYS`: the run those keys would make. 0 exactly when
// that run would end cleanly (no bell, no fatal report), else
// kExitEndedEarly.
int run_check_keys(std::string_view keys, std::string& report);

}  // namespace kestrand
