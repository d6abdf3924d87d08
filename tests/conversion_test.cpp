// Whole runs of the program inside the test process: the keys come from a
// file as redirected standard input, the screen is what a redirected run
// prints, the run's end returns its exit status to the test, and
// every system call on a file goes through a stand-in that can fail any one
// of them by name. The rules of the error trap are checked here; what only a
// real process shows (signals, limits, exit statuses seen by a shell, other
// processes) stays with the tests of the built program.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/console_port.h"
#include "app/error_lines.h"
#include "app/profiles.h"
#include "app/program.h"
#include "console/console.h"
#include "files/open_files.h"
#include "tests/system_call_faults.h"
#include "tests/test_support.h"

namespace kestrand {
namespace {

using testing::FaultyCalls;
using testing::kBell;
using testing::kCustomerShape;
using testing::kMenu;
using testing::kProductsShape;
using testing::products_export;
using testing::products_record;
using testing::read_file;
using testing::table_header;
using testing::write_file;

// Standard input read from `input`, standard output and standard error
// written to files, while the object lives.
class Redirected {
 public:
  Redirected(const std::filesystem::path& input, const std::filesystem::path& output,
             const std::filesystem::path& error) {
    std::fflush(stdout);
    std::fflush(stderr);
    const std::filesystem::path* paths[3] = {&input, &output, &error};
    for (int fd = 0; fd < 3; ++fd) {
      saved_[fd] = ::dup(fd);
      const int flags = fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
      const int file = ::open(paths[fd]->c_str(), flags | O_CLOEXEC, 0644);
      ::dup2(file, fd);
      ::close(file);
    }
  }
  ~Redirected() {
    for (int fd = 0; fd < 3; ++fd) {
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

 private:
  int saved_[3];
};

struct InProcessRun {
  std::string screen;  // standard output
  std::string error;   // standard error
  int exit_status = -1;
};

// Runs the program in the current directory with `keys` as its input.
InProcessRun run_in_process(const std::string& keys) {
  const testing::TempDir io;
  write_file(io / "keys", keys);
  InProcessRun run;
  {
    const Redirected redirected(io / "keys", io / "out", io / "err");
    OpenFiles files;
    Console console;
    TerminalPort port(console);
    ErrorLineWriter lines;
    Program program(port, files, lines);
    run.exit_status = program.run();
  }
  run.screen = read_file(io / "out");
  run.error = read_file(io / "err");
  return run;
}

std::string products_records(int n, char run = 'A') {
  std::string records;
  for (int i = 0; i < n; ++i) records += products_record(i, run);
  return records;
}

const std::string kFatalAt515 = "\r\nPermission denied in line 515 of module KESTRAND at address 0003:0010\r\n";

// A fault for the system-call stand-in: `call` number `nth` on `file`
// fails with `errnum`.
struct Fault {
  SystemCall call;
  int nth;
  const char* file;
  int errnum;
};

struct TrapCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes before the run
  std::vector<Fault> faults;
  std::string keys;
  std::string screen;  // what the run prints
  int exit_status;
  std::vector<std::pair<std::string, std::string>> after;  // name, bytes after the run
};

TEST(ConversionInProcess, TrapRules) {
  const std::string products = table_header(kProductsShape, 0);
  const std::string customer = table_header(kCustomerShape, 0);
  const std::string converted = "PRODUCTS FILE CONVERTED\r\n";
  const TrapCase cases[] = {
      // An error in the record loop: PRODUCTS and INVOICES go on to their
      // finishing steps and store the records written before it...
      {"PRODUCTS: the export ends inside a record",
       {{"PRODUCTS.TXT", products_export(2) + "P9,only two"}, {"PRODUCTS.DBF", products}},
       {},
       "2\x1b",
       kMenu + kBell + converted + kMenu,
       3,
       {{"PRODUCTS.DBF", table_header(kProductsShape, 2) + products_records(2)}}},
      {"PRODUCTS: a blank line at the end of the export",
       {{"PRODUCTS.TXT", products_export(2) + "\r\n"}, {"PRODUCTS.DBF", products}},
       {},
       "2\x1b",
       kMenu + kBell + converted + kMenu,
       3,
       {{"PRODUCTS.DBF", table_header(kProductsShape, 2) + products_records(2)}}},
      {"PRODUCTS: the write of the records fails",
       {{"PRODUCTS.TXT", products_export(3)}, {"PRODUCTS.DBF", products}},
       {{SystemCall::Pwrite, 1, "PRODUCTS.DBF", ENOSPC}},
       "2\x1b",
       kMenu + kBell + converted + kMenu,
       3,
       {{"PRODUCTS.DBF", products}}},
      {"PRODUCTS: a table that already counts 65535 records takes none",
       {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", table_header(kProductsShape, 65535)}},
       {},
       "2\x1b",
       kMenu + kBell + converted + kMenu,
       3,
       {{"PRODUCTS.DBF", table_header(kProductsShape, 65535)}}},
      // ... CUSTOMER goes back to the menu and stores nothing.
      {"CUSTOMER: the export ends inside a record",
       {{"CUSTOMER.TXT", "C1,n,a,b,c,st,z\r\nC2,n,a\r\n"}, {"CUSTOMER.DBF", customer}},
       {},
       "1\x1b",
       kMenu + kBell + kMenu,
       3,
       {{"CUSTOMER.DBF", customer + testing::record_of({"C1", "n", "a", "b", "c", "st", "z"},
                                                       {kCustomer.widths.begin(), kCustomer.widths.end()})}}},
      // A failing finishing step goes back to the menu: no completion
      // message, the count as it was, and no finishing step runs again.
      {"PRODUCTS: the flush before the count fails",
       {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products}},
       {{SystemCall::Fdatasync, 1, "PRODUCTS.DBF", EIO}},
       "2\x1b",
       kMenu + kBell + kMenu,
       3,
       {{"PRODUCTS.DBF", products + products_records(2)}}},
      {"PRODUCTS: the write of the count fails",
       {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products}},
       {{SystemCall::Pwrite, 2, "PRODUCTS.DBF", EIO}},
       "2\x1b",
       kMenu + kBell + kMenu,
       3,
       {{"PRODUCTS.DBF", products + products_records(2)}}},
      {"PRODUCTS: every write fails (a record, then the count)",
       {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products}},
       {{SystemCall::Pwrite, 1, "PRODUCTS.DBF", EBADF}, {SystemCall::Pwrite, 2, "PRODUCTS.DBF", EBADF}},
       "2\x1b",
       kMenu + kBell + kBell + kMenu,
       3,
       {{"PRODUCTS.DBF", products}}},
      // After an error the next conversion runs as usual, its table not
      // held by the one before.
      {"a CUSTOMER error, then PRODUCTS",
       {{"CUSTOMER.TXT", "C1,n,a\r\n"},
        {"CUSTOMER.DBF", customer},
        {"PRODUCTS.TXT", products_export(2)},
        {"PRODUCTS.DBF", products}},
       {},
       "12\x1b",
       kMenu + kBell + kMenu + converted + kMenu,
       3,
       {{"PRODUCTS.DBF", table_header(kProductsShape, 2) + products_records(2)}, {"CUSTOMER.DBF", customer}}},
      // The trap a conversion set takes the errors of the next one's opening
      // steps: a bell and the menu, nothing stored, no completion message.
      {"the trap carries over to the next conversion",
       {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products}},
       {},
       "2131\x1b",
       kMenu + converted + kMenu + kBell + kMenu + "CONVERTING INVOICES\r\n" + kBell + kMenu + kBell + kMenu,
       3,
       {{"PRODUCTS.DBF", table_header(kProductsShape, 2) + products_records(2)}}},
      {"a table held by another program, after a conversion",
       {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products}},
       {{SystemCall::Lock, 2, "PRODUCTS.DBF", EAGAIN}},
       "22\x1b",
       kMenu + converted + kMenu + kBell + kMenu,
       3,
       {{"PRODUCTS.DBF", table_header(kProductsShape, 2) + products_records(2)}}},
      // Before any trap is set, an error ends the program with the report.
      {"a table held by another program, first of all",
       {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products}},
       {{SystemCall::Lock, 1, "PRODUCTS.DBF", EAGAIN}},
       "2\x1b",
       kMenu + kFatalAt515,
       1,
       {{"PRODUCTS.DBF", products}}},
      // A clean run ends with status 0.
      {"nothing fails",
       {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products}},
       {},
       "2\x1b",
       kMenu + converted + kMenu,
       0,
       {{"PRODUCTS.DBF", table_header(kProductsShape, 2) + products_records(2)}}},
  };
  for (const TrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::WorkingDir dir;
    for (const auto& [name, bytes] : c.files) write_file(dir.path() / name, bytes);
    InProcessRun run;
    {
      FaultyCalls calls;
      for (const Fault& f : c.faults) calls.fail(f.call, f.nth, f.errnum, f.file);
      run = run_in_process(c.keys);
    }
    EXPECT_EQ(run.screen, c.screen);
    EXPECT_EQ(run.exit_status, c.exit_status);
    // Every failure says what failed on standard error; a clean run says nothing.
    EXPECT_EQ(run.error.empty(), c.exit_status == 0) << run.error;
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(read_file(dir.path() / name), bytes) << name;
  }
}

// The finishing steps: the count goes to the file the records went to, a
// bell means the stored count did not change, and a completion message
// means the count is on disk.
TEST(ConversionInProcess, FinishingStepsStoreTheCountOrLeaveTheOldOne) {
  const std::string empty = table_header(kProductsShape, 0);
  const std::string other = table_header(kProductsShape, 7, 'o');
  const std::string converted = "PRODUCTS FILE CONVERTED\r\n";
  struct Case {
    const char* name;
    SystemCall call;
    int nth;  // of the calls on PRODUCTS.DBF
    int errnum;  // 0: the call is made, after `before`
    std::function<void()> before;
    std::string screen;
    int exit_status;
    std::optional<std::string> table;  // PRODUCTS.DBF afterwards; nothing when it is no file
    std::string says = "PRODUCTS: PRODUCTS.DBF: ";  // standard error holds this
  };
  const auto rename_over = [] {
    write_file("NEW.DBF", table_header(kProductsShape, 7, 'o'));
    std::filesystem::rename("NEW.DBF", "PRODUCTS.DBF");
  };
  const auto remove = [] { std::filesystem::remove("PRODUCTS.DBF"); };
  const Case cases[] = {
      {"the flush after the count fails: the old count is put back", SystemCall::Fdatasync, 2, EIO, {},
       kMenu + kBell + kMenu, 3, empty + products_records(2)},
      {"the close after the count's flush fails: the conversion stands", SystemCall::Close, 2, EIO, {},
       kMenu + converted + kMenu, 0, table_header(kProductsShape, 2) + products_records(2)},
      {"another file renamed over the table before its count is stored", SystemCall::Open, 2, 0, rename_over,
       kMenu + kBell + kMenu, 3, other},
      {"the table removed before its count is stored", SystemCall::Open, 2, 0, remove, kMenu + kBell + kMenu, 3,
       std::nullopt, "was removed during the conversion"},
      {"a directory put in the table's place before its count is stored", SystemCall::Open, 2, 0,
       [&remove] {
         remove();
         std::filesystem::create_directory("PRODUCTS.DBF");
       },
       kMenu + kBell + kMenu, 3, std::nullopt, "went to the file that had this name before"},
      {"a file system that takes no locks",  SystemCall::Lock, 1, ENOLCK, {},
       kMenu + "\r\nPermission denied in line 515 of module KESTRAND at address 0003:0080\r\n", 1, empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::WorkingDir dir;
    write_file(dir.path() / "PRODUCTS.TXT", products_export(2));
    write_file(dir.path() / "PRODUCTS.DBF", empty);
    InProcessRun run;
    {
      FaultyCalls calls;
      calls.add({c.call, c.nth, "PRODUCTS.DBF", c.errnum, c.before});
      run = run_in_process("2\x1b");
    }
    EXPECT_EQ(run.screen, c.screen);
    EXPECT_EQ(run.exit_status, c.exit_status);
    // Each of these says on standard error what failed.
    EXPECT_NE(run.error.find(c.says), std::string::npos) << run.error;
    if (c.table) {
      EXPECT_EQ(read_file(dir.path() / "PRODUCTS.DBF"), *c.table);
    } else {
      EXPECT_FALSE(std::filesystem::is_regular_file(dir.path() / "PRODUCTS.DBF"));
    }
  }
}

// A table file without a byte is given the whole empty header, as a missing
// one is, and the header is written only once the file is locked: a second
// run that comes while the first is about to write it is refused, and never
// takes the file for a table of its own.
TEST(ConversionInProcess, ATableWithoutAByteGetsItsHeaderUnderTheLock) {
  std::string from_missing;
  {
    const testing::WorkingDir dir;
    write_file(dir.path() / "PRODUCTS.TXT", products_export(2));
    EXPECT_EQ(run_in_process("2\x1b").exit_status, 0);
    from_missing = read_file(dir.path() / "PRODUCTS.DBF");
  }
  ASSERT_EQ(from_missing.size(), 193u + 2 * 83);
  EXPECT_EQ(from_missing.substr(4, 8), table_header(kProductsShape, 2).substr(4, 8));
  {
    const testing::WorkingDir dir;
    write_file(dir.path() / "PRODUCTS.TXT", products_export(2));
    write_file(dir.path() / "PRODUCTS.DBF", "");
    EXPECT_EQ(run_in_process("2\x1b").exit_status, 0);
    EXPECT_EQ(read_file(dir.path() / "PRODUCTS.DBF"), from_missing);
  }

  const testing::WorkingDir dir;
  write_file(dir.path() / "PRODUCTS.TXT", products_export(2));
  std::optional<testing::RunResult> second;
  const auto second_run = [&] {
    if (!second) second = testing::run_program(dir.path(), "2\x1b");
  };
  InProcessRun first;
  {
    FaultyCalls calls;
    // Just before the first write to the new table.
    calls.before(SystemCall::Pwrite, 1, second_run, "PRODUCTS.DBF");
    first = run_in_process("2\x1b");
  }
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->out, kMenu + kFatalAt515);
  EXPECT_EQ(second->exit_code, 1);
  EXPECT_EQ(first.screen, kMenu + "PRODUCTS FILE CONVERTED\r\n" + kMenu);
  EXPECT_EQ(read_file(dir.path() / "PRODUCTS.DBF"), from_missing);
}

// The header a table without a byte is given is on the disk before the
// first record is written: flushed, and for a file this run created, its
// directory entry too. A power cut after that leaves a table with its
// header, never records under a header of zeros.
TEST(ConversionInProcess, ANewHeaderIsOnTheDiskBeforeTheFirstRecord) {
  struct Case {
    const char* name;
    bool table_there;  // without a byte; else missing
    std::vector<SystemCall> order;
  };
  const Case cases[] = {
      {"a missing table", false,
       {SystemCall::Pwrite, SystemCall::Fdatasync, SystemCall::Fsync, SystemCall::Pwrite}},
      {"a table without a byte", true, {SystemCall::Pwrite, SystemCall::Fdatasync, SystemCall::Pwrite}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::WorkingDir dir;
    write_file(dir.path() / "PRODUCTS.TXT", products_export(2));
    if (c.table_there) write_file(dir.path() / "PRODUCTS.DBF", "");
    std::vector<SystemCall> made;
    {
      FaultyCalls calls;
      EXPECT_EQ(run_in_process("2\x1b").exit_status, 0);
      // The writes and flushes of the table and its directory, up to the
      // first write after the header's: the records'.
      int writes = 0;
      for (const auto& call : calls.log()) {
        const bool table = call.file.ends_with("PRODUCTS.DBF");
        const bool directory = call.file == "." || call.file == "./";
        if (call.call == SystemCall::Pwrite && table) {
          made.push_back(call.call);
          if (++writes == 2) break;
        } else if ((call.call == SystemCall::Fdatasync && table) || (call.call == SystemCall::Fsync && directory)) {
          made.push_back(call.call);
        }
      }
    }
    EXPECT_EQ(made, c.order);
    EXPECT_EQ(read_file(dir.path() / "PRODUCTS.DBF").size(), 193u + 2 * 83);
  }
}

// A header that cannot be written, or flushed, whole is taken back: the
// file this run created is removed, the one found without a byte is cut
// back to none, and the line says which, or that putting it back failed.
TEST(ConversionInProcess, AHeaderNotWrittenWholeIsTakenBack) {
  struct Case {
    const char* name;
    bool table_there;  // without a byte; else missing
    std::vector<Fault> faults;
    std::string says;
    std::optional<std::size_t> size_after;  // none: no file is left
  };
  const std::string created = "cannot write the header of the new table (the file is removed again)";
  const std::string cut_back = "cannot write the header of the empty table (the file is cut back to no byte again)";
  const Case cases[] = {
      {"no room in a new table", false, {{SystemCall::Pwrite, 1, "PRODUCTS.DBF", ENOSPC}}, created, std::nullopt},
      {"the new header's flush fails", false, {{SystemCall::Fdatasync, 1, "PRODUCTS.DBF", EIO}}, created,
       std::nullopt},
      {"the directory's flush fails", false, {{SystemCall::Fsync, 1, "", EIO}}, created, std::nullopt},
      {"no room in a table without a byte", true, {{SystemCall::Pwrite, 1, "PRODUCTS.DBF", EFBIG}}, cut_back, 0},
      {"and it cannot be cut back", true,
       {{SystemCall::Pwrite, 1, "PRODUCTS.DBF", EIO}, {SystemCall::Ftruncate, 1, "PRODUCTS.DBF", EIO}},
       "cannot write the header of the empty table, nor put the file back without a byte (part of a header may "
       "stay)",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::WorkingDir dir;
    write_file(dir.path() / "PRODUCTS.TXT", products_export(2));
    if (c.table_there) write_file(dir.path() / "PRODUCTS.DBF", "");
    InProcessRun run;
    {
      FaultyCalls calls;
      for (const Fault& f : c.faults) calls.fail(f.call, f.nth, f.errnum, f.file);
      run = run_in_process("2\x1b");
    }
    EXPECT_EQ(run.screen.substr(run.screen.size() - 2), "\r\n");
    EXPECT_EQ(run.exit_status, 1);  // the first conversion: the fatal report at 515
    EXPECT_NE(run.error.find("PRODUCTS.DBF: " + c.says), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("at step 515); nothing stored\n"), std::string::npos) << run.error;
    if (c.size_after) {
      EXPECT_EQ(std::filesystem::file_size(dir.path() / "PRODUCTS.DBF"), *c.size_after);
    } else if (!c.table_there) {
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "PRODUCTS.DBF"));
    }
  }
}

// Standard error names what happened where it happened: the record and
// line of the export a stop inside the records came at, and what the count
// bytes hold after a count write that took nothing.
TEST(ConversionInProcess, TheLineSaysWhereAndWhatTheTableHolds) {
  struct Case {
    const char* name;
    std::string products;
    std::vector<Fault> faults;
    std::string says;
  };
  const std::string long_field(40000, 'x');
  const Case cases[] = {
      {"a field too long to pad", products_export(1) + long_field + ",b,1,2,EACH\r\n", {},
       "kestrand: PRODUCTS: PRODUCTS.TXT: record 2 (line 2): field 1 is longer than 32,717 bytes (error 5 \"Illegal "
       "function call\" at step 550); 1 record written, count to be stored as 1\n"},
      {"an export that ends inside a record", products_export(2) + "P9",
       {},
       "kestrand: PRODUCTS: PRODUCTS.TXT: record 3 (line 3): ends inside the record after 1 field of 5 (a field is "
       "missing, or a blank line follows the last record) (error 62 \"Input past end of file\" at step 550); 2 "
       "records written, count to be stored as 2\n"},
      {"the count's write finds the disk full", products_export(2), {{SystemCall::Pwrite, 2, "PRODUCTS.DBF", ENOSPC}},
       "kestrand: PRODUCTS: PRODUCTS.DBF: cannot store the count: No space left on device (error 61 \"Disk full\" at "
       "step 610); count stays 0; the 2 records written are not counted, and the next conversion writes over them\n"},
      {"the count's write finds the file too large", products_export(2),
       {{SystemCall::Pwrite, 2, "PRODUCTS.DBF", EFBIG}}, "count stays 0; the 2 records written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::WorkingDir dir;
    write_file(dir.path() / "PRODUCTS.TXT", c.products);
    write_file(dir.path() / "PRODUCTS.DBF", table_header(kProductsShape, 0));
    InProcessRun run;
    {
      FaultyCalls calls;
      for (const Fault& f : c.faults) calls.fail(f.call, f.nth, f.errnum, f.file);
      run = run_in_process("2\x1b");
    }
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_NE(run.error.find(c.says), std::string::npos) << run.error;
    EXPECT_EQ(run.error.find("may be"), std::string::npos) << run.error;
  }
}

// A record's fields are read one after another across the layout's actions;
// a stop at a field is the step of the action that field belongs to: 750
// for fields 1 to 7, 752 for 8 to 56, 754 for 57 to 69, 756 for 70 to 74.
TEST(ConversionInProcess, AStopInsideAnInvoiceIsTheStepOfTheFieldsAction) {
  const auto fields = [](std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t f = from; f <= to; ++f) text += "v" + std::to_string(f) + (f < to ? "," : "");
    return text;
  };
  const std::string record = fields(1, 74) + "\r\n";
  const std::string long_field(32718, 'x');
  struct Case {
    std::string second;  // the second record, as far as it goes
    std::string says;
  };
  std::vector<Case> cases;
  for (const auto& [stop, step] : std::vector<std::pair<std::size_t, int>>{
           {2, 750}, {7, 750}, {8, 752}, {56, 752}, {57, 754}, {69, 754}, {70, 756}, {74, 756}}) {
    const std::string after = std::to_string(stop - 1) + (stop == 2 ? " field" : " fields");
    cases.push_back({fields(1, stop - 1), "record 2 (line 2): ends inside the record after " + after +
                                              " of 74 (a field is missing, or a blank line follows the last "
                                              "record) (error 62 \"Input past end of file\" at step " +
                                              std::to_string(step) + ")"});
    const std::string before = fields(1, stop - 1) + ",";
    const std::string rest = stop < 74 ? "," + fields(stop + 1, 74) : "";
    cases.push_back({before + long_field + rest + "\r\n",
                     "record 2 (line 2): field " + std::to_string(stop) +
                         " is longer than 32,717 bytes (error 5 \"Illegal function call\" at step " +
                         std::to_string(step) + ")"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const testing::WorkingDir dir;
    write_file(dir.path() / "INVOICES.TXT", record + c.second);
    write_file(dir.path() / "INVOICES.DBF", table_header(testing::kInvoicesShape, 0));
    const InProcessRun run = run_in_process("3\x1b");
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_NE(run.error.find(c.says), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("1 record written, count to be stored as 1"), std::string::npos) << run.error;
  }
}

// An export that two files match in other cases is taken as neither, and
// standard error says so rather than giving the system's "No such file".
TEST(ConversionInProcess, AnAmbiguousNameIsSaidToBeOne) {
  const testing::WorkingDir dir;
  write_file(dir.path() / "products.txt", products_export(2));
  write_file(dir.path() / "Products.txt", products_export(2));
  write_file(dir.path() / "PRODUCTS.DBF", table_header(kProductsShape, 0));
  const InProcessRun run = run_in_process("2\x1b");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.error.find("PRODUCTS.TXT: cannot open: the name is ambiguous: "), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("products.txt"), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("Products.txt"), std::string::npos) << run.error;
  EXPECT_EQ(run.error.find("No such file"), std::string::npos) << run.error;
}

// The lock of the previous conversion is given up at its end, whether it
// completed or failed: the lock requests on one table are one per conversion,
// and every file the program opened is closed when it ends.
TEST(ConversionInProcess, EveryConversionTakesItsOwnLockAndLeavesNoFileOpen) {
  const testing::WorkingDir dir;
  write_file(dir.path() / "PRODUCTS.TXT", products_export(2));
  write_file(dir.path() / "PRODUCTS.DBF", table_header(kProductsShape, 0));
  run_in_process("\x1b");  // the console's first use opens what it keeps for the whole process
  const long before = testing::open_handles();
  FaultyCalls calls;
  calls.fail(SystemCall::Pwrite, 1, EIO, "PRODUCTS.DBF");
  const InProcessRun run = run_in_process("222\x1b");
  EXPECT_EQ(run.screen, kMenu + kBell + "PRODUCTS FILE CONVERTED\r\n" + kMenu + "PRODUCTS FILE CONVERTED\r\n" + kMenu +
                            "PRODUCTS FILE CONVERTED\r\n" + kMenu);
  EXPECT_EQ(calls.count(SystemCall::Lock), 3);
  EXPECT_EQ(calls.count(SystemCall::Open) + calls.count(SystemCall::Duplicate), calls.count(SystemCall::Close));
  EXPECT_EQ(read_file(dir.path() / "PRODUCTS.DBF"), table_header(kProductsShape, 4) + products_records(2) + products_records(2));
  EXPECT_EQ(testing::open_handles(), before);
}

}  // namespace
}  // namespace kestrand
