// The step runner: runs the program's steps by number, from the start at
// step 5 through the menu and the conversions, keeps the number of the
// running step, and hands every raised error to the error trap.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/profiles.h"
#include "app/record_batch.h"
#include "app/record_plan.h"
#include "errors/byte_string.h"
#include "errors/fatal.h"
#include "errors/trap.h"

namespace kestrand {

class Console;
class FieldReader;
class OpenFiles;

// What a conversion works with. Program-wide: it lives for the whole run and
// every conversion reuses it.
struct ConversionState {
  static constexpr int kSlots = 100;
  static constexpr int kPadLength = 50;
  static constexpr long kMaxRecordCount = 65535;  // what header bytes 5 and 6 can hold

  const Profile* selected = nullptr;  // the width list selected at the first step
  // Records whose bytes are all in the table. A record counts, and the
  // write position passes it, only once its write is confirmed.
  long record_count = 0;
  std::int64_t write_position = 0;  // the position after which the next record goes
  std::array<int, kSlots + 1> widths{};  // 1-based; entries never loaded stay 0
  ByteString pad;                        // 50 blanks, built at step 6

  // Where the fields go (from the widths loaded), and the records built and
  // not yet written; the record being built is the batch's current one,
  // built in place: its slots are the places the plan gives them.
  RecordPlan plan;
  RecordBatch batch;
};

class Program {
 public:
  Program(Console& console, OpenFiles& files);

  // Runs from step 5 until the program ends; never returns.
  [[noreturn]] void run();

  // One step: runs it and returns the number of the next one.
  int run_step(int step);

 private:
  int menu_step(int step);
  int conversion_step(const Profile& profile, int step);
  int handler_step(const Profile& profile);
  int take_error(const Error& error);

  // How a normal end (Escape, the end of redirected input) ends the process:
  // kExitEndedEarly once a conversion of this run ended through the trap.
  int exit_status() const noexcept { return ended_early_ ? kExitEndedEarly : kExitNormal; }

  // Writes the records collected so far with one positioned write and
  // counts those whose bytes it confirms, with their progress marks. A
  // failure is raised after that, as the error of the record write step.
  void write_batch(const Profile& profile);
  // The error to hand to the trap for `error`: before any error of the
  // record loop the records collected are written, and if that fails, its
  // error comes first.
  Error after_writing_batch(const Error& error);
  FieldReader& reader();
  // Closes all files (or every file, going on past refused closes).
  void close_files();
  void close_every_file() noexcept;

  Console& console_;
  OpenFiles& files_;
  Trap trap_;
  ConversionState state_;
  std::string key_;
  int running_step_ = 0;
  FieldReader* reader_ = nullptr;  // the export's reader, looked up at its first end test
  bool ended_early_ = false;
};

}  // namespace kestrand
