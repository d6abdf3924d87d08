// The step runner: runs the program's steps by number, from the start at
// step 5 through the menu and the conversions, keeps the number of the
// running step, and hands every raised error to the error trap.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/failure_line.h"
#include "app/profiles.h"
#include "app/record_batch.h"
#include "app/record_plan.h"
#include "errors/error.h"
#include "errors/trap.h"
#include "tablefile/table_header.h"

namespace kestrand {

class ConsolePort;
class FieldReader;
class OpenFiles;
class RunObserver;

// What a conversion works with. Program-wide: it lives for the whole run and
// every conversion reuses it.
struct ConversionState {
  static constexpr int kSlots = 100;

  // The profile whose width list the last conversion selected at its first
  // step: the conversion under way, or the last one.
  const Profile* selected = nullptr;
  // Records whose bytes are all in the table. A record counts, and the
  // write position passes it, only once its write is confirmed.
  long record_count = 0;
  std::int64_t write_position = 0;  // the position after which the next record goes
  std::array<int, kSlots + 1> widths{};  // 1-based; entries never loaded stay 0

  // Where the fields go (from the widths loaded), and the records built and
  // not yet written; the record being built is the batch's current one,
  // built in place: its slots are the places the plan gives them.
  RecordPlan plan;
  RecordBatch batch;

  // What the table held when the conversion found it, for the standard
  // error line: the count read at the open step, once it was read.
  bool count_known = false;
  long stored_count = 0;
  TableHeader header;
  // Where in the export the record being read begins, and its field being
  // read (the line is asked of the reader only when a failure is told).
  ExportPlace place;
  // A run that watches the fields: whether the conversion tells it of the
  // fields it cuts.
  bool tells_cuts = false;
  // Storing the count: the new count may be on the file (written, not yet
  // known to be on disk); the old one could not be put back after a failure.
  bool count_written = false;
  bool count_uncertain = false;
};

class Program {
 public:
  // `observer` is told what the run does and meets; it must outlive the
  // program.
  Program(ConsolePort& console, OpenFiles& files, RunObserver& observer);

  // Runs from step 5 until the run ends (Escape, the end of the input, a
  // fatal error), every file closed and the console given back, and returns
  // its exit status.
  int run();

  // One step: runs it and returns the number of the next one. An error it
  // raises is left to the caller.
  int run_step(int step);

 private:
  // An error, and the step it is handed to the trap for.
  struct Failure {
    Error error;
    int step;
  };

  // Runs one step as the program does: the number of the next step, or of
  // the trap's handler step when the step failed.
  int step_or_trap(int step);
  int take_error(const Failure& failure);

  int menu_step(int step);
  int conversion_step(const Profile& profile, int step);
  // The steps of a conversion's record loop (its end test to the step to
  // the next record), apart from the others: a small frame for the steps
  // run for every record.
  int record_loop_step(const Profile& profile, int step);
  // The end test's steps once the export has ended.
  int end_of_export(const Profile& profile);
  // The step of layout action `action` (250; 550; 750 to 756).
  int record_step(const Profile& profile, std::size_t action);
  // Reads `fields` into the record being built, telling the observer of
  // each field cut when it asked.
  void read_into_record(std::span<const FieldPlace> fields);
  int handler_step(const Profile& profile);

  // How a normal end (Escape, the end of redirected input) ends the run:
  // kExitEndedEarly once a conversion of this run ended through the trap.
  int exit_status() const noexcept;
  // Ends the run with `status`: the next step is none.
  int end(int status) noexcept;

  // Writes the records collected so far with one positioned write and
  // counts those whose bytes it confirms, with their progress marks.
  // Returns the write's error, if it failed (the records it confirmed before
  // count all the same).
  std::optional<Error> write_batch(const Profile& profile);
  // What the trap is handed for `failure`: the records collected are written
  // first, and if that fails, the write's error comes first, as the record
  // write step's.
  Failure after_writing_batch(const Failure& failure);
  FieldReader& reader();
  // Stores `count` in the table's header, both bytes in one write;
  // `written` tells how many of them reached the file.
  void write_count(long count, std::size_t* written = nullptr);
  // Tells the observer of a failure in `step`: taken by the trap's
  // `handler` step, or fatal (0), or a warning when the run goes on as if
  // nothing failed.
  void tell(const Error& error, int step, int handler, bool warning = false);
  // Close all files: raises when the system refuses a close.
  void close_all_or_raise();
  // Closes every file, going on past refused closes, and gives up the lock.
  void close_all_quietly() noexcept;

  ConsolePort& console_;
  OpenFiles& files_;
  RunObserver& observer_;
  Trap trap_;
  ConversionState state_;
  std::string key_;
  int running_step_ = 0;
  FieldReader* reader_ = nullptr;  // the export's reader, looked up at its first end test
  bool ended_early_ = false;
  int exit_status_ = 0;  // once the run has ended
};

}  // namespace kestrand
