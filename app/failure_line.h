// What a failure is told as, in one table of words: the line it writes on
// standard error, in the usual form of command-line tools, beside what the
// screen shows (the bell, the fatal report), for example
//
//   kestrand: PRODUCTS: PRODUCTS.DBF: cannot open for writing: Read-only file
//   system (error 70 "Permission denied" at step 515); nothing stored, count
//   stays 27
//
// (one line), and what the dry run's report says of it with what to do
// about it. A line names the table, the file as found on disk, the place in
// the export, what failed, the system's own reason when the system refused,
// the error and the step, and what the table holds now. Everything here is
// plain text from plain data; app/program.cpp gathers the data and
// app/error_lines.h writes the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "errors/error.h"
#include "tablefile/table_header.h"

namespace kestrand {

struct Profile;

struct FailureLine {
  bool warning = false;  // the run goes on as if nothing failed ("warning: ")
  std::string table;     // "PRODUCTS"; empty outside a conversion
  std::string file;      // the file concerned, as found; empty when none is
  std::string place;     // where in the export: "record 2 (line 3)"; may be empty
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

// Where in the export reading stopped.
struct ExportPlace {
  std::uint64_t record = 0;  // the record being read (1-based); 0: not in the records
  std::uint64_t line = 0;    // the line that record begins on (1-based)
  std::size_t field = 0;     // the field being read (1-based)
  std::size_t fields = 0;    // the fields of a record
  std::uint64_t offset = 0;  // where the record begins in the export (its first byte)
};

// Which file a failure concerns.
enum class Concerns { Nothing, Export, Table };

// Everything known of a failure where it is told.
struct FailureFacts {
  const Profile* profile = nullptr;  // nullptr outside a conversion
  Error error{0, {}};
  Stage stage = Stage::Menu;
  bool count_written = false;  // while storing: the new count was being written
  TableHeader header;          // the table's header as read at its open step (its count too)
  ExportPlace place;
};

struct FailureWords {
  Concerns file = Concerns::Nothing;  // concerned_file()
  // For the standard-error line: what failed ("cannot open for writing"),
  // and the reason to give after it: the system's own, or one of these
  // words where the system's would mislead.
  std::string what;
  std::string reason;
  // For the dry run: what the conversion meets, as a sentence about the
  // file named `name` ("PRODUCTS.DBF may only be read (Read-only file
  // system)"), and what to do about it (may be empty).
  std::string told;
  std::string remedy;
};

// The file a failure concerns.
Concerns concerned_file(const FailureFacts& facts) noexcept;

// The words for a failure; `name` is the concerned file's name as found.
FailureWords words_for(const FailureFacts& facts, const std::string& name);

// A count with its thousands separated by commas: 32,717.
std::string with_commas(std::uint64_t n);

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
