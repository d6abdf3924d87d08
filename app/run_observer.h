// What a run tells as it goes, to whoever follows it: standard error in the
// program's own run (app/error_lines.h), the report in a dry run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/failure_line.h"
#include "app/record_plan.h"
#include "tablefile/table_header.h"

namespace kestrand {

struct Profile;

// How a failure was handled.
enum class Handling {
  Bell,     // taken by the trap: the bell, then the resume point
  Fatal,    // the fatal report; the run ends
  Warning,  // the run goes on as if nothing failed
};

// A failure as it is told: what is known of it, the line it writes, how it
// was handled, and the conversion's counts at that moment.
struct FailureTold {
  FailureFacts facts;
  FailureLine line;
  Handling handling = Handling::Fatal;
  long stored = 0;   // the count the table was found with
  long reached = 0;  // the count with the records written so far
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // A conversion begins: its key was taken.
  virtual void conversion_began(const Profile&) {}
  // Its table passed the open step: the header found, and whether the
  // table, found without a byte, was given the empty table's header.
  virtual void table_taken(const Profile&, const TableHeader&, bool /*header_given*/) {}
  // Whether field_cut is wanted: asked once per conversion, so that a run
  // nobody watches that closely pays nothing per field.
  virtual bool observes_cuts() const noexcept { return false; }
  // A field longer than the width it keeps, in record `record` of the
  // export (1-based).
  virtual void field_cut(std::uint64_t /*record*/, const FieldPlace&, std::size_t /*length*/) {}
  // The count is stored: the conversion completed.
  virtual void completed(const Profile&, long /*stored*/, long /*count*/) {}
  // A failure, as told.
  virtual void failed(const FailureTold&) {}
  // The run has ended, the console given back, with `exit_status`.
  virtual void ended(int /*exit_status*/) {}
};

}  // namespace kestrand
