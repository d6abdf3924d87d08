// The line a failure writes on standard error, in the usual form of
// command-line tools, beside what the screen shows (the bell, the fatal
// report), for example:
//
//   kestrand: PRODUCTS: PRODUCTS.DBF: cannot open for writing: Read-only file
//   system (error 70 "Permission denied" at step 515); nothing stored, count
//   stays 27
//
// (one line). It names the table, the file as found on disk, what failed,
// the system's own reason when the system refused, the error and the step,
// and what the table holds now. Everything here is plain text from plain
// data; app/program.cpp gathers the data and app/error_lines.h writes it.
#pragma once

#include <string>

#include "errors/error.h"

namespace kestrand {

struct FailureLine {
  bool warning = false;  // the run goes on as if nothing failed ("warning: ")
  std::string table;     // "PRODUCTS"; empty outside a conversion
  std::string file;      // the file concerned, as found; empty when none is
  std::string what;      // what failed: "cannot open for writing"
  std::string reason;    // the system's reason ("Read-only file system"), or empty
  int number = 0;        // the error number
  int step = 0;
  std::string outcome;   // what the table holds now; empty when there is no table
};

// The line, ending in a LF.
std::string format_failure_line(const FailureLine& line);

// Where in a conversion an error came.
enum class Stage {
  Menu,       // outside every conversion
  Opening,    // the steps up to setting the trap (x00 to x40)
  Records,    // the record loop (x45 to x70)
  Reopening,  // the table opened again (x00 + 100)
  Storing,    // storing the count (x00 + 110)
  Finishing,  // closing after the count is on disk (x00 + 120)
};
Stage stage_of_phase(int phase) noexcept;

// What was being done, told from the operation that raised the error (its
// site), its number and the system's reason (`cause`), and the stage.
// `count_written` tells, while storing, a failure before the count was
// written from one after it.
std::string what_failed(Site where, int number, int cause, Stage stage, bool count_written);

// Which file a failure concerns.
enum class Concerns { Nothing, Export, Table };
Concerns file_concerned(Site where, Stage stage) noexcept;

// What a table holds after a failure.
struct TableOutcome {
  enum class Count {
    Stays,        // the stored count is as the conversion found it
    StoredNext,   // the finishing steps store the records written (the trap resumes there)
    Stored,       // the new count is on disk: the conversion completed
    Uncertain,    // writing the old count back failed too
  };
  bool count_known = false;  // the table's count was read
  long stored = 0;           // the count the conversion found
  long written = 0;          // whole records written after them
  Count count = Count::Stays;
  bool elsewhere = false;    // the records went to a file no longer under the name
};
std::string outcome_text(const TableOutcome& outcome);

}  // namespace kestrand
