#include "app/failure_line.h"

#include <cerrno>

#include "app/sites.h"
#include "app/steps.h"
#include "console/sites.h"
#include "errors/catalogue.h"
#include "files/sites.h"
#include "tablefile/sites.h"
#include "textin/sites.h"

namespace kestrand {

namespace {

std::string records(long n) { return n == 1 ? "1 record" : std::to_string(n) + " records"; }

bool held_by_another(int cause) { return cause == EAGAIN || cause == EACCES || cause == EBUSY || cause == ETXTBSY; }

}  // namespace

std::string format_failure_line(const FailureLine& line) {
  std::string out = "kestrand: ";
  if (line.warning) out += "warning: ";
  if (!line.table.empty()) out += line.table + ": ";
  if (!line.file.empty()) out += line.file + ": ";
  out += line.what;
  if (!line.reason.empty()) out += ": " + line.reason;
  out += " (error " + std::to_string(line.number) + " \"" + std::string(catalogue::message(line.number)) +
         "\" at step " + std::to_string(line.step) + ")";
  if (!line.outcome.empty()) out += "; " + line.outcome;
  out += '\n';
  return out;
}

Stage stage_of_phase(int phase) noexcept {
  if (phase < 0) return Stage::Menu;
  if (phase < phase::kEndTest) return Stage::Opening;
  if (phase < phase::kReopen) return Stage::Records;
  if (phase == phase::kReopen) return Stage::Reopening;
  if (phase == phase::kStoreCount) return Stage::Storing;
  if (phase == phase::kFinish) return Stage::Finishing;
  return Stage::Records;  // a handler step: the trap was handling an error of the records
}

std::string what_failed(Site where, int number, int cause, Stage stage, bool count_written) {
  // The export.
  if (where == site::kOpenForReading) return "cannot open";
  if (where == site::kEndTest || where == site::kReadField) {
    if (number == err::kInputPastEndOfFile) return "ends inside a record (a field is missing, or a blank line follows the last record)";
    if (number == err::kIllegalFunctionCall) return "holds a field longer than 32,717 bytes";
    if (number == err::kOutOfStringSpace) return "holds a field too long for the memory left";
    return "cannot read";
  }
  // The table.
  if (where == site::kOpenForByteAccess) {
    if (number == err::kPermissionDenied && held_by_another(cause)) return "is locked by another process";
    return stage == Stage::Reopening ? "cannot open again" : "cannot open";
  }
  if (where == site::kCreateTable) {
    if (number == err::kPathFileAccessError && cause == ENOENT) {
      return "is a symbolic link to a missing file, which is not created";
    }
    return "cannot create";
  }
  if (where == site::kWriteHeader) return "cannot write the header of the new table (a file this run created is removed again)";
  if (where == site::kLockTable) return "cannot be locked (locking is not available here)";
  if (where == site::kWriteAccess) return "cannot open for writing";
  if (where == site::kReopenTable) {
    return number == err::kFileNotFound ? "was removed during the conversion"
                                        : "is another file now (renamed over or replaced during the conversion)";
  }
  if (where == site::kReadByte) {
    return cause == ESPIPE ? "is a FIFO or a device, not a table file" : "cannot read its header";
  }
  if (where == site::kTableHeader) {
    return number == err::kBadFileMode ? "has another table's layout" : "already counts more than 65,535 records";
  }
  if (where == site::kRecordCount) return "would pass 65,535 records";
  if (where == site::kWriteByte || where == site::kWriteRun) {
    return stage == Stage::Storing ? "cannot store the count" : "cannot write the records";
  }
  if (where == site::kFlush) {
    if (stage != Stage::Storing) return "cannot flush to disk";
    return count_written ? "cannot flush the count to disk" : "cannot flush the records to disk";
  }
  if (where == site::kCloseAll) {
    if (stage == Stage::Finishing) return "cannot close after the count was stored";
    return stage == Stage::Menu ? "cannot close the files" : "cannot close";
  }
  if (where == site::kPlaceCursor) return "cannot place the cursor";
  if (where == site::kBuildString) return "out of memory";
  return "failed";
}

Concerns file_concerned(Site where, Stage stage) noexcept {
  if (where.segment == site::kOpenForReading.segment) return Concerns::Export;
  if (where.segment == site::kOpenForByteAccess.segment) return Concerns::Table;
  if (where == site::kTableHeader || where == site::kRecordCount) return Concerns::Table;
  if (where == site::kCloseAll && stage != Stage::Menu) return Concerns::Table;
  return Concerns::Nothing;
}

std::string outcome_text(const TableOutcome& o) {
  using Count = TableOutcome::Count;
  const std::string stored = std::to_string(o.stored);
  const std::string after = std::to_string(o.stored + o.written);
  if (o.elsewhere) {
    return "the count was not stored: the " + records(o.written) + " written went to the file that had this " +
           "name before, whose count stays " + stored;
  }
  switch (o.count) {
    case Count::Stored:
      return "converted, count is " + after;
    case Count::StoredNext:
      if (o.written == 0) return "no record written, count stays " + stored;
      return records(o.written) + " written, count to be stored as " + after;
    case Count::Uncertain:
      return "the count stored may be " + stored + " or " + after + ": writing the old count back failed too";
    case Count::Stays:
      break;
  }
  if (!o.count_known) return "nothing stored";
  if (o.written == 0) return "nothing stored, count stays " + stored;
  if (o.written == 1) {
    return "count stays " + stored + "; the record written is not counted, and the next conversion writes over it";
  }
  return "count stays " + stored + "; the " + std::to_string(o.written) +
         " records written are not counted, and the next conversion writes over them";
}

}  // namespace kestrand
