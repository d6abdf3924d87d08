// The line a failure writes on standard error: its form, what it says was
// being done for each operation that can fail, and what the table holds.

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "app/failure_line.h"
#include "app/sites.h"
#include "files/sites.h"
#include "tablefile/sites.h"
#include "textin/sites.h"

namespace kestrand {
namespace {

TEST(FailureLine, Form) {
  FailureLine line{false, "PRODUCTS", "PRODUCTS.DBF", "cannot open for writing", "Read-only file system", 70, 515,
                   "nothing stored, count stays 27"};
  EXPECT_EQ(format_failure_line(line),
            "kestrand: PRODUCTS: PRODUCTS.DBF: cannot open for writing: Read-only file system (error 70 "
            "\"Permission denied\" at step 515); nothing stored, count stays 27\n");
  line.warning = true;
  line.reason.clear();
  EXPECT_EQ(format_failure_line(line),
            "kestrand: warning: PRODUCTS: PRODUCTS.DBF: cannot open for writing (error 70 \"Permission denied\" at "
            "step 515); nothing stored, count stays 27\n");
  // Outside a conversion: no table, no file, no outcome.
  EXPECT_EQ(format_failure_line({false, "", "", "cannot close the files", "Input/output error", 57, 140, ""}),
            "kestrand: cannot close the files: Input/output error (error 57 \"Device I/O error\" at step 140)\n");
}

TEST(FailureLine, WhatFailed) {
  struct Case {
    Site where;
    int number;
    int cause;
    Stage stage;
    bool count_written;
    const char* what;
    Concerns file;
  };
  const Case cases[] = {
      {site::kOpenForReading, 53, ENOENT, Stage::Opening, false, "cannot open", Concerns::Export},
      {site::kReadField, 62, 0, Stage::Records, false,
       "ends inside a record (a field is missing, or a blank line follows the last record)", Concerns::Export},
      {site::kOpenForByteAccess, 70, EAGAIN, Stage::Opening, false, "is locked by another process", Concerns::Table},
      {site::kOpenForByteAccess, 75, EACCES, Stage::Reopening, false, "cannot open again", Concerns::Table},
      {site::kLockTable, 70, ENOLCK, Stage::Opening, false, "cannot be locked (locking is not available here)",
       Concerns::Table},
      {site::kWriteAccess, 70, EROFS, Stage::Opening, false, "cannot open for writing", Concerns::Table},
      {site::kCreateTable, 75, ENOENT, Stage::Opening, false,
       "is a symbolic link to a missing file, which is not created", Concerns::Table},
      {site::kCreateTable, 67, ENOSPC, Stage::Opening, false, "cannot create", Concerns::Table},
      {site::kReopenTable, 53, ENOENT, Stage::Reopening, false, "was removed during the conversion",
       Concerns::Table},
      {site::kReopenTable, 75, 0, Stage::Reopening, false,
       "is another file now (renamed over or replaced during the conversion)", Concerns::Table},
      {site::kTableHeader, 54, 0, Stage::Opening, false, "has another table's layout", Concerns::Table},
      {site::kReadByte, 75, ESPIPE, Stage::Opening, false, "is a FIFO or a device, not a table file",
       Concerns::Table},
      {site::kReadByte, 57, EIO, Stage::Opening, false, "cannot read its header", Concerns::Table},
      {site::kWriteRun, 61, ENOSPC, Stage::Records, false, "cannot write the records", Concerns::Table},
      {site::kWriteRun, 57, EIO, Stage::Storing, true, "cannot store the count", Concerns::Table},
      {site::kFlush, 57, EIO, Stage::Storing, false, "cannot flush the records to disk", Concerns::Table},
      {site::kFlush, 57, EIO, Stage::Storing, true, "cannot flush the count to disk", Concerns::Table},
      {site::kCloseAll, 57, EIO, Stage::Finishing, false, "cannot close after the count was stored",
       Concerns::Table},
      {site::kCloseAll, 57, EIO, Stage::Menu, false, "cannot close the files", Concerns::Nothing},
      {site::kRecordCount, 5, 0, Stage::Records, false, "would pass 65,535 records", Concerns::Table},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(what_failed(c.where, c.number, c.cause, c.stage, c.count_written), c.what) << c.what;
    EXPECT_EQ(file_concerned(c.where, c.stage), c.file) << c.what;
  }
}

TEST(FailureLine, Outcome) {
  using Count = TableOutcome::Count;
  struct Case {
    TableOutcome outcome;
    const char* text;
  };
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
  for (const Case& c : cases) EXPECT_EQ(outcome_text(c.outcome), c.text);
}

}  // namespace
}  // namespace kestrand
