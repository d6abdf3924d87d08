/*
 * Turns the facts of one failure into text. words_for picks the concerned file through
 * concerned_file and hands export errors to export_words and table errors to table_words; each
 * picks its sentences first by the error's why, then by its site and stage. format_failure_line
 * joins a FailureLine's non-empty parts into the one standard-error line, and outcome_text says
 * what the table holds. with_commas formats the limits quoted in the messages, and stage_of_phase
 * maps a step's phase to the Stage the table words depend on. Every result is built from the data
 * passed in; no file is touched.
 */
#include "app/failure_line.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/profiles.h"
#include "app/record_reader.h"
#include "app/sites.h"
#include "app/steps.h"
#include "console/sites.h"
#include "errors/byte_string.h"
#include "errors/catalogue.h"
#include "files/file_handle.h"
#include "files/names.h"
#include "files/sites.h"
#include "tablefile/sites.h"
#include "textin/sites.h"

namespace kestrand {

namespace {

// Zero and every count but one take the plural: records(0) is "0 records", records(1) is "1
// record".
std::string records(long n) { return n == 1 ? "1 record" : std::to_string(n) + " records"; }

// The same rule with the caller's words: plural(2, "field", "fields") gives "2 fields".
std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Separates with ", " and puts `last` before the final name: {"a", "b", "c"} with " and " gives
// "a, b and c", two names give "a and b", one name stands alone, and none gives an empty string.
std::string joined(const std::vector<std::string>& names, const char* last) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
  }
  return out;
}

// Empty text adds nothing, so callers may append an absent system reason without checking it
// first.
std::string in_parentheses(const std::string& text) { return text.empty() ? "" : " (" + text + ")"; }

// The longest field a conversion takes: a byte string must hold it with
// the pad appended.
const std::string kLongestField = with_commas(kMaxStringLength - kPadLength);
// Both limits are formatted once and quoted in several messages below.
const std::string kMostRecords = with_commas(kMaxRecordCount);

// The words for a failure of the text export.
FailureWords export_words(const FailureFacts& f, const std::string& name, const std::string& reason) {
  const Error& e = f.error;
  const Profile& p = *f.profile;
  // The profile's export name, which the missing and ambiguous cases name instead of `name`, the
  // file as found.
  const std::string exported(p.text_export);
  FailureWords w;
  w.reason = reason;
  const std::string record = "record " + std::to_string(f.place.record);
  const std::string field = "field " + std::to_string(f.place.field);
  switch (e.why()) {
    case Why::Missing:
      w.what = "cannot open";
      w.told = exported + " is missing";
      return w;
    case Why::AmbiguousName: {
      const std::vector<std::string> names = ambiguous_matches(exported);
      w.what = "cannot open";
      // The reason separates the matches with commas for the line; the dry-run sentence joins the
      // last two with "and".
      w.reason = "the name is ambiguous: " + joined(names, ", ") + " differ from it only in case";
      w.told = exported + " is ambiguous: " + joined(names, " and ") + " differ from it only in case, so none is taken";
      w.remedy = "rename the export to convert " + exported + ", or remove the others";
      return w;
    }
    case Why::Directory:
    case Why::NotARegularFile: {
      const char* kind = file_kind(e.detail());
      w.what = std::string("is not a text export (") + kind + ")";
      // The kind already says why, so no system reason follows it.
      w.reason.clear();
      w.told = name + " is " + kind + ", not a text export";
      w.remedy = "put the export under that name as a file";
      return w;
    }
    case Why::EndsInsideRecord:
      // `field` is the one being read, so one fewer were complete: stopping at field 3 of 5 reads
      // "after 2 fields of 5".
      w.what = "ends inside the record after " + plural(f.place.field - 1, "field", "fields") + " of " +
               std::to_string(f.place.fields) + " (a field is missing, or a blank line follows the last record)";
      w.told = "the export ends inside " + record + ", after " + plural(f.place.field - 1, "field", "fields") +
               " of its " + std::to_string(f.place.fields);
      w.remedy = "complete " + record + " of the export, or remove it";
      return w;
    case Why::FieldTooLong:
      w.what = field + " is longer than " + kLongestField + " bytes";
      w.told = "a field too long to read, at " + record + ", " + field;
      w.remedy = "shorten that field to at most " + kLongestField + " bytes";
      return w;
    case Why::NoStringSpace:
      w.what = field + " is too long for the memory left";
      w.told = "a field too long for the memory left, at " + record + ", " + field;
      w.remedy = "shorten that field, or convert on a machine with more memory";
      return w;
    default:
      break;
  }
  // Any other error is told by its site: at the open step the file could not be opened for
  // reading, and at every other site reading the records failed.
  if (e.site() == site::kOpenForReading) {
    w.what = "cannot open";
    w.told = name + " cannot be read" + in_parentheses(reason);
    w.remedy = "make " + name + " a file this user may read";
  } else {
    w.what = "cannot read";
    w.told = "reading the export fails at " + record + in_parentheses(reason);
    w.remedy = "copy the export to a sound disk and convert it there";
  }
  return w;
}

// The words for a failure of the table.
FailureWords table_words(const FailureFacts& f, const std::string& name, const std::string& reason) {
  const Error& e = f.error;
  const Profile& p = *f.profile;
  // For kCustomer this is "examples/CUSTOMER.DBF", the empty table the remedies point to.
  const std::string empty_table = "examples/" + std::string(p.table_file);
  const std::string put_a_table = "put a table file under that name (an empty one is " + empty_table + ")";
  FailureWords w;
  w.reason = reason;
  switch (e.why()) {
    case Why::LockHeld:
      w.what = "is locked by another process";
      w.told = "another program holds " + name + " locked now";
      w.remedy = "wait until the other program is done with it";
      return w;
    case Why::NoLocks:
      w.what = "cannot be locked (locking is not available here)";
      w.told = name + " cannot be locked here" + in_parentheses(reason) + ", and a conversion never runs unlocked";
      w.remedy = "convert on a file system that takes POSIX record locks (a local disk)";
      return w;
    case Why::ReadOnly:
      w.what = "cannot open for writing";
      w.told = name + " may only be read" + in_parentheses(reason);
      w.remedy = "make " + name + " writable for this user, on a file system mounted for writing";
      return w;
    case Why::DanglingLink:
      w.what = "is a symbolic link to a missing file, which is not created";
      w.reason.clear();
      w.told = name + " is a symbolic link to a missing file, which a conversion does not create";
      w.remedy = "point the link at the table, or remove it";
      return w;
    case Why::Directory:
    case Why::NotARegularFile: {
      const char* kind = file_kind(e.detail());
      w.what = std::string("is not a table file (") + kind + ")";
      w.reason.clear();
      w.told = name + " is not a table file (" + kind + ")";
      w.remedy = put_a_table;
      return w;
    }
    case Why::OtherLayout:
      w.what = "has another table's layout";
      // Quotes the header as read beside the profile's lengths, so both layouts appear in one
      // sentence.
      w.told = name + " has another table's layout (a header of " + std::to_string(f.header.header_length) +
               " bytes and records of " + std::to_string(f.header.record_length) + ", not " +
               std::to_string(p.header_length) + " and " + std::to_string(p.record_length) + ")";
      w.remedy = "put the " + std::string(p.name()) + " table in its place (an empty one is " + empty_table + ")";
      return w;
    case Why::TornHeader:
      w.what = "has a damaged header (its byte " + std::to_string(p.header_length) +
               " is not the terminator the field descriptors end with)";
      w.told = name + " has a damaged header: its byte " + std::to_string(p.header_length) +
               " is not the terminator the field descriptors end with (the header was cut short or overwritten)";
      w.remedy = "restore " + name + " from a copy, or start a new table from " + empty_table;
      return w;
    case Why::CountPastLimit:
      w.what = "already counts more than " + kMostRecords + " records";
      w.told = name + " already counts " + std::to_string(f.header.count) + " records, more than " + kMostRecords;
      w.remedy = "start a new table from " + empty_table;
      return w;
    case Why::RecordLimit:
      w.what = "would pass " + kMostRecords + " records";
      w.told = "the table would pass " + kMostRecords + " records at record " + std::to_string(f.place.record);
      w.remedy = "convert the rest into a new table, started from " + empty_table;
      return w;
    case Why::HeaderRemoved:
      // These cases, like the write, flush and close sites below, leave `told` and `remedy` empty;
      // words_for then builds `told` from `what` and `reason`.
      w.what = "cannot write the header of the new table (the file is removed again)";
      return w;
    case Why::HeaderCutBack:
      w.what = "cannot write the header of the empty table (the file is cut back to no byte again)";
      return w;
    case Why::HeaderLeft:
      w.what = "cannot write the header of the empty table, nor put the file back without a byte (part of a "
               "header may stay)";
      return w;
    case Why::Removed:
      w.what = "was removed during the conversion";
      return w;
    case Why::Replaced:
      w.what = "is another file now (renamed over or replaced during the conversion)";
      return w;
    default:
      break;
  }
  const Site where = e.site();
  if (where == site::kCreateTable) {
    w.what = "cannot create";
    w.told = name + " is missing and cannot be created here" + in_parentheses(reason);
    w.remedy = "put an empty table there (" + empty_table + "), or allow creating files in this directory";
  } else if (where == site::kReadTable) {
    w.what = "cannot read its header";
    w.told = name + " cannot be read" + in_parentheses(reason);
    w.remedy = "make " + name + " a table file this user may read and write";
  } else if (where == site::kWriteRun) {
    // At kWriteRun the stage tells a failed count store from failed record writes.
    w.what = f.stage == Stage::Storing ? "cannot store the count" : "cannot write the records";
  } else if (where == site::kFlush) {
    // Outside Storing any flush is told plainly; while storing, count_written says whether the
    // count or the records before it were being flushed.
    w.what = f.stage != Stage::Storing ? "cannot flush to disk"
             : f.count_written          ? "cannot flush the count to disk"
                                        : "cannot flush the records to disk";
  } else if (where == site::kCloseAll) {
    w.what = f.stage == Stage::Finishing ? "cannot close after the count was stored" : "cannot close";
  } else {
    // The sites left over are the table's open steps; in Reopening it is the second open of the
    // table that failed.
    w.what = f.stage == Stage::Reopening ? "cannot open again" : "cannot open";
    w.told = name + " cannot be opened" + in_parentheses(reason);
    w.remedy = "make " + name + " a table file this user may read and write";
  }
  return w;
}

}  // namespace

std::string with_commas(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Inserting from the right leaves the positions still to visit unchanged: 1234567 gets a comma
  // at 4, then at 1, giving "1,234,567"; 999 and shorter get none.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string format_failure_line(const FailureLine& line) {
  // Each optional part is skipped when empty, so with only file "CUSTOMER.TXT" and what "cannot
  // open" the line reads "kestrand: CUSTOMER.TXT: cannot open (error ...", followed by the
  // catalogue's message for the number and the step.
  std::string out = "kestrand: ";
  if (line.warning) out += "warning: ";
  if (!line.table.empty()) out += line.table + ": ";
  if (!line.file.empty()) out += line.file + ": ";
  if (!line.place.empty()) out += line.place + ": ";
  out += line.what;
  if (!line.reason.empty()) out += ": " + line.reason;
  out += " (error " + std::to_string(line.number) + " \"" + std::string(catalogue::message(line.number)) +
         "\" at step " + std::to_string(line.step) + ")";
  if (!line.outcome.empty()) out += "; " + line.outcome;
  out += '\n';
  return out;
}

Stage stage_of_phase(int phase) noexcept {
  // The tests run in rising order, so every phase from kEndTest up to just below kReopen is
  // Records, and only the three exact finishing phases get stages of their own.
  if (phase < 0) return Stage::Menu;
  if (phase < phase::kEndTest) return Stage::Opening;
  if (phase < phase::kReopen) return Stage::Records;
  if (phase == phase::kReopen) return Stage::Reopening;
  if (phase == phase::kStoreCount) return Stage::Storing;
  if (phase == phase::kFinish) return Stage::Finishing;
  return Stage::Records;  // a handler step: the trap was handling an error of the records
}

Concerns concerned_file(const FailureFacts& f) noexcept {
  // Outside a conversion no file is concerned, whatever the site.
  if (f.profile == nullptr) return Concerns::Nothing;
  const Error& e = f.error;
  const Site where = e.site();
  // Reading the export, and building a field of the record from it.
  if (where.segment == site::kOpenForReading.segment || e.why() == Why::FieldTooLong ||
      e.why() == Why::NoStringSpace) {
    return Concerns::Export;
  }
  // The export test comes first, so a too-long field counts as the export's even at a table site;
  // closing everything counts as the table's only inside a conversion.
  if (where.segment == site::kOpenTable.segment || where == site::kTableHeader || where == site::kRecordCount ||
      (where == site::kCloseAll && f.stage != Stage::Menu)) {
    return Concerns::Table;
  }
  return Concerns::Nothing;
}

FailureWords words_for(const FailureFacts& f, const std::string& name) {
  const Error& e = f.error;
  // A cause of zero carries no system error, and the reason then stays empty.
  const std::string reason = e.cause() != 0 ? std::strerror(e.cause()) : "";
  const Site where = e.site();
  const Concerns file = concerned_file(f);
  if (file != Concerns::Nothing) {
    FailureWords w = file == Concerns::Export ? export_words(f, name, reason) : table_words(f, name, reason);
    w.file = file;
    // What has no sentence of its own is told as the line tells it.
    if (w.told.empty()) w.told = name + ": " + w.what + in_parentheses(w.reason);
    return w;
  }
  FailureWords w;
  w.reason = reason;
  // With no file concerned, only the site is told.
  if (where == site::kCloseAll) w.what = "cannot close the files";
  else if (where == site::kPlaceCursor) w.what = "cannot place the cursor";
  else if (where == site::kBuildString) w.what = "out of memory";
  else w.what = "failed";
  return w;
}

std::string outcome_text(const TableOutcome& o) {
  using Count = TableOutcome::Count;
  // Worked case: stored 27 and written 3 make `after` "30", so StoredNext reads "3 records
  // written, count to be stored as 30".
  const std::string stored = std::to_string(o.stored);
  const std::string after = std::to_string(o.stored + o.written);
  // A write to a replaced file is told first, whatever `count` says, since the count under the
  // name stays as the earlier file had it.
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
  // Stays: with the header unread there is no count to quote; otherwise the words depend on how
  // many records were written but not counted.
  if (!o.count_known) return "nothing stored";
  if (o.written == 0) return "nothing stored, count stays " + stored;
  if (o.written == 1) {
    return "count stays " + stored + "; the record written is not counted, and the next conversion writes over it";
  }
  return "count stays " + stored + "; the " + std::to_string(o.written) +
         " records written are not counted, and the next conversion writes over them";
}

}  // namespace kestrand
