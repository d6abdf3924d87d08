// The line a failure writes on standard error: its form, what it says was
// being done for each operation that can fail, and what the table holds.

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "app/failure_line.h"
#include "app/profiles.h"
#include "app/sites.h"
#include "files/errno_map.h"
#include "files/sites.h"
#include "tablefile/sites.h"
#include "textin/sites.h"

namespace kestrand {
namespace {

TEST(FailureLine, Form) {
  FailureLine line{false, "PRODUCTS", "PRODUCTS.DBF", "", "cannot open for writing", "Read-only file system", 70, 515,
                   "nothing stored, count stays 27"};
  // The expected text shows the parts in order (program name, table, file, what, reason), each
  // ending in ": ". The error number is followed by its own message ("Permission denied") and the
  // step, in parentheses, and then "; " and the outcome. The system's reason and the number's
  // message are kept side by side, so they need not agree.
  EXPECT_EQ(format_failure_line(line),
            "kestrand: PRODUCTS: PRODUCTS.DBF: cannot open for writing: Read-only file system (error 70 "
            "\"Permission denied\" at step 515); nothing stored, count stays 27\n");
  // Setting warning puts "warning: " right after the program name. Clearing the reason drops it
  // together with its colon, so "what" runs straight into the parenthesis.
  line.warning = true;
  line.reason.clear();
  EXPECT_EQ(format_failure_line(line),
            "kestrand: warning: PRODUCTS: PRODUCTS.DBF: cannot open for writing (error 70 \"Permission denied\" at "
            "step 515); nothing stored, count stays 27\n");
  // Outside a conversion: no table, no file, no outcome.
  EXPECT_EQ(format_failure_line({false, "", "", "", "cannot close the files", "Input/output error", 57, 140, ""}),
            "kestrand: cannot close the files: Input/output error (error 57 \"Device I/O error\" at step 140)\n");
  // A stop inside the records names the record and its line.
  EXPECT_EQ(format_failure_line({false, "PRODUCTS", "PRODUCTS.TXT", "record 2 (line 3)",
                                 "ends inside the record after 1 field of 5", "", 62, 550, "1 record written"}),
            "kestrand: PRODUCTS: PRODUCTS.TXT: record 2 (line 3): ends inside the record after 1 field of 5 (error 62 "
            "\"Input past end of file\" at step 550); 1 record written\n");
}

// What a failure is told as follows from what it is (its kind, told where
// it was detected) and the operation and stage it failed in.
TEST(FailureLine, Words) {
  // One failure: the error, the stage it was met in, and whether the count had been written by
  // then. With these go the words expected for it and the file those words concern.
  struct Case {
    Error error;
    Stage stage;
    bool count_written;
    const char* what;
    Concerns file;
  };
  // The same number and site can be told differently by its Why, its stage or count_written. For
  // example, kFlush with EIO at Storing speaks of "the records" while count_written is false and
  // of "the count" once it is true. kCloseAll speaks of "after the count was stored" at Finishing,
  // but at Menu it says "close the files" and concerns nothing.
  const Case cases[] = {
      {Error(53, site::kOpenForReading, Why::Missing, ENOENT), Stage::Opening, false, "cannot open", Concerns::Export},
      {Error(75, site::kOpenForReading, Why::NotARegularFile, 0, S_IFCHR), Stage::Opening, false,
       "is not a text export (a character device)", Concerns::Export},
      {system_error(EISDIR, FsAction::OpenInput, site::kOpenForReading), Stage::Opening, false,
       "is not a text export (a directory)", Concerns::Export},
      {Error(62, site::kReadField, Why::EndsInsideRecord), Stage::Records, false,
       "ends inside the record after 1 field of 5 (a field is missing, or a blank line follows the last record)",
       Concerns::Export},
      {Error(5, site::kBuildString, Why::FieldTooLong), Stage::Records, false, "field 2 is longer than 32,717 bytes",
       Concerns::Export},
      {Error(57, site::kReadField, EIO), Stage::Records, false, "cannot read", Concerns::Export},
      {Error(70, site::kOpenTable, Why::LockHeld, EAGAIN), Stage::Opening, false,
       "is locked by another process", Concerns::Table},
      {Error(75, site::kOpenTable, EACCES), Stage::Reopening, false, "cannot open again", Concerns::Table},
      {Error(70, site::kLockTable, Why::NoLocks, ENOLCK), Stage::Opening, false,
       "cannot be locked (locking is not available here)", Concerns::Table},
      {Error(70, site::kWriteAccess, Why::ReadOnly, EROFS), Stage::Opening, false, "cannot open for writing",
       Concerns::Table},
      {Error(75, site::kCreateTable, Why::DanglingLink, ENOENT), Stage::Opening, false,
       "is a symbolic link to a missing file, which is not created", Concerns::Table},
      {Error(67, site::kCreateTable, ENOSPC), Stage::Opening, false, "cannot create", Concerns::Table},
      {Error(75, site::kOpenTable, Why::NotARegularFile, 0, S_IFIFO), Stage::Opening, false,
       "is not a table file (a FIFO)", Concerns::Table},
      {system_error(EISDIR, FsAction::OpenTable, site::kOpenTable), Stage::Opening, false,
       "is not a table file (a directory)", Concerns::Table},
      {Error(61, site::kWriteHeader, Why::HeaderRemoved, ENOSPC), Stage::Opening, false,
       "cannot write the header of the new table (the file is removed again)", Concerns::Table},
      {Error(61, site::kWriteHeader, Why::HeaderCutBack, EFBIG), Stage::Opening, false,
       "cannot write the header of the empty table (the file is cut back to no byte again)", Concerns::Table},
      {Error(53, site::kReopenTable, Why::Removed, ENOENT), Stage::Reopening, false,
       "was removed during the conversion", Concerns::Table},
      {Error(75, site::kReopenTable, Why::Replaced), Stage::Reopening, false,
       "is another file now (renamed over or replaced during the conversion)", Concerns::Table},
      {Error(54, site::kTableHeader, Why::OtherLayout), Stage::Opening, false, "has another table's layout",
       Concerns::Table},
      {Error(54, site::kTableHeader, Why::TornHeader), Stage::Opening, false,
       "has a damaged header (its byte 193 is not the terminator the field descriptors end with)", Concerns::Table},
      {Error(57, site::kReadTable, EIO), Stage::Opening, false, "cannot read its header", Concerns::Table},
      {Error(61, site::kWriteRun, ENOSPC), Stage::Records, false, "cannot write the records", Concerns::Table},
      {Error(57, site::kWriteRun, EIO), Stage::Storing, true, "cannot store the count", Concerns::Table},
      {Error(57, site::kFlush, EIO), Stage::Storing, false, "cannot flush the records to disk", Concerns::Table},
      {Error(57, site::kFlush, EIO), Stage::Storing, true, "cannot flush the count to disk", Concerns::Table},
      {Error(57, site::kCloseAll, EIO), Stage::Finishing, false, "cannot close after the count was stored",
       Concerns::Table},
      {Error(57, site::kCloseAll, EIO), Stage::Menu, false, "cannot close the files", Concerns::Nothing},
      {Error(5, site::kRecordCount, Why::RecordLimit), Stage::Records, false, "would pass 65,535 records",
       Concerns::Table},
  };
  for (const Case& c : cases) {
    FailureFacts facts;
    // A failure at the menu stage happens outside any conversion, so there is no profile to name a
    // table from. This matches the Concerns::Nothing of its case.
    facts.profile = c.stage == Stage::Menu ? nullptr : &kProducts;
    facts.error = c.error;
    facts.stage = c.stage;
    facts.count_written = c.count_written;
    facts.place = {2, 3, 2, 5};
    // The end-inside-record words count the fields already complete before the one being read.
    // With field 2 being read, that gives "after 1 field of 5".
    if (c.error.why() == Why::EndsInsideRecord) facts.place.field = 2;
    // The file name passed in, "F", does not appear in any expected text. Only the words and the
    // file they concern are compared.
    const FailureWords words = words_for(facts, "F");
    EXPECT_EQ(words.what, c.what) << c.what;
    EXPECT_EQ(words.file, c.file) << c.what;
  }
}

// The system's reason goes with the words, but where it would mislead: a
// dangling link is no missing file, and a FIFO under a table's name no
// failed read.
TEST(FailureLine, ReasonsThatWouldMisleadAreLeftOut) {
  FailureFacts facts;
  facts.profile = &kProducts;
  facts.stage = Stage::Opening;
  // The code says ENOENT, but the link itself exists, so "No such file or directory" would
  // mislead. The reason is left empty, while the read-only case below keeps its reason.
  facts.error = Error(75, site::kCreateTable, Why::DanglingLink, ENOENT);
  EXPECT_EQ(words_for(facts, "PRODUCTS.DBF").reason, "");
  facts.error = Error(70, site::kWriteAccess, Why::ReadOnly, EROFS);
  EXPECT_EQ(words_for(facts, "PRODUCTS.DBF").reason, "Read-only file system");
  // Digits are grouped by threes from the right with commas; 999 needs none. This is the form of
  // the limits in the words, as in "32,717 bytes" and "65,535 records".
  EXPECT_EQ(with_commas(32717), "32,717");
  EXPECT_EQ(with_commas(999), "999");
  EXPECT_EQ(with_commas(1234567), "1,234,567");
}

// The first flag decides whether a count is told at all; with it false the text is only "nothing
// stored". Otherwise the text builds on the old count, 27, and the records written, 3. Stays
// leaves them uncounted, StoredNext and Stored add them (27 + 3 = 30), and Uncertain names both
// values. The last flag says the records went to the file that had the name before.
TEST(FailureLine, Outcome) {
  using Count = TableOutcome::Count;
  struct Case {
    TableOutcome outcome;
    const char* text;
  };
  // The words follow the number written. With 1 record the text is "the record … over it", with 3
  // it is "the 3 records … over them". With 0 written, Stays says "nothing stored" and StoredNext
  // says "no record written", and neither mentions writing over.
  const Case cases[] = {
      {{false, 0, 0, Count::Stays, false}, "nothing stored"},
      {{true, 27, 0, Count::Stays, false}, "nothing stored, count stays 27"},
      {{true, 27, 1, Count::Stays, false},
       "count stays 27; the record written is not counted, and the next conversion writes over it"},
      {{true, 27, 3, Count::Stays, false},
       "count stays 27; the 3 records written are not counted, and the next conversion writes over them"},
      {{true, 27, 3, Count::StoredNext, false}, "3 records written, count to be stored as 30"},
      {{true, 27, 0, Count::StoredNext, false}, "no record written, count stays 27"},
      {{true, 27, 3, Count::Stored, false}, "converted, count is 30"},
      {{true, 27, 3, Count::Uncertain, false},
       "the count stored may be 27 or 30: writing the old count back failed too"},
      {{true, 27, 3, Count::Stays, true},
       "the count was not stored: the 3 records written went to the file that had this name before, whose count "
       "stays 27"},
  };
  // Each outcome's text depends only on the outcome itself, so every case is checked on its own.
  for (const Case& c : cases) EXPECT_EQ(outcome_text(c.outcome), c.text);
}

}  // namespace
}  // namespace kestrand
