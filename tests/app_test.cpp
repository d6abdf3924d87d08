// End-to-end runs of the built program: keys on standard input, standard
// output captured, tables compared byte for byte.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace kestrand {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::read_file;
using testing::run_program;
using testing::write_file;

using testing::kBell;
using testing::kMenu;

const std::vector<int> kCustomerWidths{7, 40, 30, 30, 15, 2, 10};
const std::vector<int> kProductsWidths{15, 40, 10, 10, 7};

// The record length of the table whose header is `header_length` bytes.
// The shape of the table whose header has `length` bytes.
testing::TableShape shape_of(int length) {
  switch (length) {
    case 257: return testing::kCustomerShape;
    case 2369: return testing::kInvoicesShape;
    default: return testing::kProductsShape;
  }
}

// A table header of `length` bytes that counts `count` records.
std::string header(int length, int count, char filler = 'h') {
  return testing::table_header(shape_of(length), static_cast<unsigned long>(count), filler);
}

// A record as the program writes it.
std::string record(const std::vector<std::string>& values, const std::vector<int>& widths) {
  return testing::record_of(values, widths);
}

std::string with_count(std::string table, int count) {
  table[4] = static_cast<char>(count & 0xFF);
  table[5] = static_cast<char>((count >> 8) & 0xFF);
  return table;
}

const std::string kProductsExport =
    "WIDGET-01,\"Widget, large\",12.50,7.25,EACH\r\n"
    "GADGET-LONG-CODE-XYZ,Gadget,3.10,1.00,BOXOF12PLUS\r\n";
const std::vector<std::string> kProduct1{"WIDGET-01", "Widget, large", "12.50", "7.25", "EACH"};
const std::vector<std::string> kProduct2{"GADGET-LONG-CODE-XYZ", "Gadget", "3.10", "1.00", "BOXOF12PLUS"};

TEST(Menu, RedirectedRunWritesTheMenuAndEndsOnEscapeOrEndOfInput) {
  const std::pair<const char*, std::string> cases[] = {
      {"escape", "\x1b"},
      {"ignored keys then escape", std::string("x4a\r\0;\0H ", 10) + "\x1b"},
      {"end of input", ""},
      {"ignored keys then end of input", "xyz"},
      {"keys after escape are not read", "\x1b" "1"},
  };
  for (const auto& [name, keys] : cases) {
    TempDir dir;
    const RunResult r = run_program(dir.path(), keys);
    EXPECT_EQ(r.out, kMenu) << name;
    EXPECT_EQ(r.exit_code, 0) << name;
  }
}

TEST(Menu, FirstConversionWithMissingExportIsFatal) {
  struct Case {
    const char* keys;
    std::string before_report;
    const char* report;
  };
  const Case cases[] = {
      {"1", "", "\r\nFile not found in line 210 of module KESTRAND at address 0002:0010\r\n"},
      {"2", "", "\r\nFile not found in line 510 of module KESTRAND at address 0002:0010\r\n"},
      // The start message is out before the export is opened.
      {"3", "CONVERTING INVOICES\r\n",
       "\r\nFile not found in line 710 of module KESTRAND at address 0002:0010\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const RunResult r = run_program(dir.path(), c.keys);
    EXPECT_EQ(r.out, kMenu + c.before_report + c.report) << c.keys;
    EXPECT_EQ(r.exit_code, 1) << c.keys;
  }
}

// The command line as GNU tools have it: long options shortened to any
// prefix that names one, options before operands, and a usage error that
// says how to get help, in the program's own words (never getopt's). Help,
// version and the dry run print on standard output, a usage error on
// standard error; none of them touches the terminal or converts anything.
// The same with POSIXLY_CORRECT set, which changes how getopt reads a
// command line unless it is told.
TEST(CommandLine, OptionsAbbreviationsAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out_starts;  // standard output begins with this ("" = empty)
    std::string err;         // what a usage error says (before the help line)
  };
  const std::string usage = "Usage: kestrand [--check [KEYS] | --help | --version]\n";
  const std::string version = "kestrand " KESTRAND_VERSION "\nCopyright (C) 2026 the KESTRAND authors.\n";
  const std::string report = "CUSTOMER: CUSTOMER.TXT into CUSTOMER.DBF\n";
  const std::string keys_report = "2 > PRODUCTS: PRODUCTS.TXT into PRODUCTS.DBF\n";
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--he"}, 0, usage, ""},
      {{"--h"}, 0, usage, ""},
      {{"--version"}, 0, version, ""},
      {{"--vers"}, 0, version, ""},
      {{"--v"}, 0, version, ""},
      {{"--check"}, 0, report, ""},
      {{"--ch"}, 0, report, ""},
      // The run of the keys: Escape ends it, and so does a fatal report.
      {{"--check", "2\x1b" "13"}, 0, keys_report, ""},
      {{"--ch", "2"}, 0, keys_report, ""},
      {{"--check=12"}, 3, "1 > CUSTOMER: CUSTOMER.TXT into CUSTOMER.DBF\n", ""},
      {{"--check", ""}, 0, "No conversion: the keys start none.\n", ""},
      {{"--check="}, 0, "No conversion: the keys start none.\n", ""},
      {{"--verbose"}, 2, "", "unknown option '--verbose'"},
      {{"--HELP"}, 2, "", "unknown option '--HELP'"},
      {{"--helpme"}, 2, "", "unknown option '--helpme'"},
      {{"--"}, 2, "", "unknown option '--'"},
      {{"-"}, 2, "", "unknown option '-'"},
      {{"-x"}, 2, "", "unknown option '-x'"},
      {{"-V"}, 2, "", "unknown option '-V'"},
      {{"-c"}, 2, "", "unknown option '-c'"},
      {{"--help=x"}, 2, "", "option '--help' takes no argument"},
      {{"--vers=1"}, 2, "", "option '--version' takes no argument"},
      {{"CUSTOMER.TXT"}, 2, "", "unexpected argument 'CUSTOMER.TXT'"},
      {{"123"}, 2, "", "unexpected argument '123'"},
      {{"--check", "12x"}, 2, "", "KEYS holds 'x', which is no menu key (1, 2, 3 or Escape)"},
      {{"--check=1 2"}, 2, "", "KEYS holds byte 32, which is no menu key (1, 2, 3 or Escape)"},
      {{"--check", "1\r"}, 2, "", "KEYS holds byte 13, which is no menu key (1, 2, 3 or Escape)"},
      {{"--check", "-1"}, 2, "", "unknown option '-1'"},
      {{"--check", "12", "3"}, 2, "", "too many arguments"},
      {{"--check=1", "2"}, 2, "", "too many arguments"},
      {{"123", "--check"}, 2, "", "too many arguments"},
      {{"--check", "--", "123"}, 2, "", "unknown option '--'"},
      {{"--help", "--version"}, 2, "", "too many arguments"},
      {{"--help", "x"}, 2, "", "too many arguments"},
      {{"-hh"}, 2, "", "too many arguments"},
      {{"--", "--help"}, 2, "", "unknown option '--'"},
  };
  const auto posixly_correct = [] { ::setenv("POSIXLY_CORRECT", "1", 1); };
  for (const bool posix : {false, true}) {
    for (const Case& c : cases) {
      TempDir dir;
      write_file(dir / "PRODUCTS.TXT", kProductsExport);
      const RunResult r = run_program(
          dir.path(), "2\x1b", {.before_exec = posix ? posixly_correct : std::function<void()>{}, .args = c.args});
      std::string words;
      for (const std::string& arg : c.args) words += " '" + arg + "'";
      SCOPED_TRACE(words + (posix ? " with POSIXLY_CORRECT" : ""));
      EXPECT_EQ(r.exit_code, c.exit_code);
      EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts);
      if (c.out_starts.empty()) {
        EXPECT_EQ(r.out, "");
      }
      EXPECT_EQ(r.err, c.err.empty() ? "" : "kestrand: " + c.err + "\nTry 'kestrand --help' for more information.\n");
      EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // no terminal control
      EXPECT_FALSE(std::filesystem::exists(dir / "PRODUCTS.DBF"));  // no conversion ran
    }
  }
}

// The help fits a terminal of 80 columns and tells how to read the manual
// page before the program is installed.
TEST(CommandLine, HelpFitsEightyColumnsAndNamesTheManual) {
  TempDir dir;
  const RunResult r = run_program(dir.path(), "", {.args = {"--help"}});
  ASSERT_EQ(r.exit_code, 0);
  std::size_t start = 0;
  for (std::size_t end = r.out.find('\n'); end != std::string::npos; start = end + 1, end = r.out.find('\n', start)) {
    EXPECT_LE(end - start, 80u) << r.out.substr(start, end - start);
  }
  EXPECT_EQ(start, r.out.size());  // the last line ends too
  EXPECT_NE(r.out.find("man -l kestrand.1"), std::string::npos);
}

// What --help, --version and --check print is their result: when standard
// output cannot take it (a full device, a pipe nobody reads) the run fails
// with status 1 and says why on standard error, whatever the command's own
// status would have been.
TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
  // Standard output in the child, just before the program starts.
  const auto full_device = [] {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
  };
  const auto closed_pipe = [] {
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) ::_exit(126);
    ::close(ends[0]);
    ::close(ends[1]);
    std::signal(SIGPIPE, SIG_DFL);  // as a shell starts it: the program sees to it itself
  };
  struct Sink {
    const char* name;
    std::function<void()> redirect;
    const char* reason;
  };
  const Sink sinks[] = {
      {"/dev/full", full_device, "No space left on device"},
      {"a closed pipe", closed_pipe, "Broken pipe"},
  };
  // --check with an export that would end early: status 3 when it can be told.
  const std::vector<std::string> commands[] = {{"--help"}, {"-h"}, {"--version"}, {"--check"}};
  for (const Sink& sink : sinks) {
    for (const auto& args : commands) {
      SCOPED_TRACE(args.front() + " to " + sink.name);
      TempDir dir;
      write_file(dir / "PRODUCTS.TXT", kProductsExport + "\r\n");
      const RunResult r = run_program(dir.path(), "", {.before_exec = sink.redirect, .args = args});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, std::string("kestrand: cannot write standard output: ") + sink.reason + "\n");
      EXPECT_FALSE(std::filesystem::exists(dir / "PRODUCTS.DBF"));
    }
  }
  // The same --check told on a file keeps its own status.
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", kProductsExport + "\r\n");
  EXPECT_EQ(run_program(dir.path(), "", {.args = {"--check"}}).exit_code, 3);
}

TEST(Conversion, ProductsIntoAnEmptyTable) {
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", kProductsExport);
  write_file(dir / "PRODUCTS.DBF", header(193, 0));
  const RunResult r = run_program(dir.path(), "2\x1b");
  EXPECT_EQ(r.out, kMenu + "PRODUCTS FILE CONVERTED\r\n" + kMenu);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir / "PRODUCTS.DBF"),
            header(193, 2) + record(kProduct1, kProductsWidths) + record(kProduct2, kProductsWidths));
}

TEST(Conversion, CustomerFillsAndCutsEveryField) {
  TempDir dir;
  write_file(dir / "CUSTOMER.TXT",
             "123456789,  Smith & Sons  ,\"12 High St, Unit 4\",,Springfield,ILLINOIS,62701\r\n");
  write_file(dir / "CUSTOMER.DBF", header(257, 0));
  const RunResult r = run_program(dir.path(), "1\x1b");
  EXPECT_EQ(r.out, kMenu + "CUSTOMER FILE CONVERTED\r\n" + kMenu);
  EXPECT_EQ(read_file(dir / "CUSTOMER.DBF"),
            header(257, 1) + record({"1234567", "Smith & Sons", "12 High St, Unit 4", "", "Springfield",
                                     "IL", "62701"},
                                    kCustomerWidths));
}

TEST(Conversion, MissingTableIsCreatedAndOnlyCountBytesAndRecordsWritten) {
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", kProductsExport);
  const RunResult r = run_program(dir.path(), "2\x1b");
  EXPECT_EQ(r.err, "");
  const std::string table = read_file(dir / "PRODUCTS.DBF");
  ASSERT_EQ(table.size(), 193u + 2 * 83);
  // The header is the bundled empty table's but for its date and the count.
  std::string expected_header = read_file(std::filesystem::path(KESTRAND_SOURCE_DIR) / "examples" / "PRODUCTS.DBF");
  expected_header[4] = 2;
  EXPECT_EQ(table.substr(0, 1) + table.substr(4, 189), expected_header.substr(0, 1) + expected_header.substr(4));
  EXPECT_EQ(table.substr(193), record(kProduct1, kProductsWidths) + record(kProduct2, kProductsWidths));
}

TEST(Conversion, StoredCountBytes) {
  struct Case {
    int stored;
    int records;
    int low;
    int high;
  };
  // 255 + 1 carries into the high byte; 298 + 2 = 300 is 44 + 256.
  const Case cases[] = {{255, 1, 0, 1}, {298, 2, 44, 1}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    TempDir dir;
    std::string exports;
    for (int i = 0; i < c.records; ++i) exports += "P" + std::to_string(i) + ",d,1,2,u\r\n";
    write_file(dir / "PRODUCTS.TXT", exports);
    // The table holds as many blank records as it counts.
    write_file(dir / "PRODUCTS.DBF", header(193, c.stored) + std::string(83u * static_cast<unsigned>(c.stored), ' '));
    const RunResult r = run_program(dir.path(), "2\x1b");
    EXPECT_EQ(r.out, kMenu + "PRODUCTS FILE CONVERTED\r\n" + kMenu);
    const std::string table = read_file(dir / "PRODUCTS.DBF");
    ASSERT_GE(table.size(), 8u);
    EXPECT_EQ(static_cast<unsigned char>(table[4]), c.low) << c.stored;
    EXPECT_EQ(static_cast<unsigned char>(table[5]), c.high) << c.stored;
    EXPECT_EQ(table.substr(6, 6), header(193, 0).substr(6, 6)) << c.stored;
    EXPECT_EQ(table.size(), 193u + 83u * static_cast<unsigned>(c.stored + c.records));
  }
}

// New records go after the records the table already counts.
TEST(Conversion, AppendsAfterTheStoredRecords) {
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", kProductsExport);
  const std::string old_records = std::string(83, 'A') + std::string(83, 'B') + std::string(83, 'C');
  write_file(dir / "PRODUCTS.DBF", header(193, 3) + old_records);
  run_program(dir.path(), "2\x1b");
  const std::string once = header(193, 5) + old_records + record(kProduct1, kProductsWidths) +
                           record(kProduct2, kProductsWidths);
  EXPECT_EQ(read_file(dir / "PRODUCTS.DBF"), once);

  // The same conversion twice keeps both copies.
  run_program(dir.path(), "2\x1b");
  EXPECT_EQ(read_file(dir / "PRODUCTS.DBF"),
            with_count(once, 7) + record(kProduct1, kProductsWidths) + record(kProduct2, kProductsWidths));
}

// A table that may only be read: the first record fails, and so does storing
// the count in the finishing steps; the program goes back to the menu
// instead of running the finishing steps again and again.
// A table this user may only read is refused at its open step, before
// anything is written (it used to fail at every write, the finishing steps'
// too).
TEST(Conversion, TableThatMayOnlyBeReadIsRefusedAtItsOpen) {
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", kProductsExport);
  const std::string table = header(193, 0);
  write_file(dir / "PRODUCTS.DBF", table);
  ::chmod((dir / "PRODUCTS.DBF").c_str(), 0444);
  // Root writes anyway: run as an unprivileged user, for whom the mode holds.
  // A copy of the program in the test's directory, which that user can reach
  // wherever the build lies.
  const auto program = dir / "kestrand";
  std::filesystem::copy_file(KESTRAND_BINARY, program);
  const RunResult r =
      run_program(dir.path(), "2\x1b",
                  {.before_exec = [] { if (!testing::become_unprivileged().empty()) ::_exit(126); },
                   .prefix = {},
                   .args = {},
                   .tag = {},
                   .program = program.string()});
  if (r.exit_code == 126) GTEST_SKIP() << "cannot switch to an unprivileged user";
  EXPECT_EQ(r.out, kMenu + "\r\nPath/File access error in line 515 of module KESTRAND at address 0003:0090\r\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "kestrand: PRODUCTS: PRODUCTS.DBF: cannot open for writing: Permission denied (error 75 \"Path/File "
            "access error\" at step 515); nothing stored, count stays 0\n");
  EXPECT_EQ(read_file(dir / "PRODUCTS.DBF"), table);
}

// A full disk while records are written: the records before stay, and
// PRODUCTS stores their count after the bell.
TEST(Conversion, DiskFullKeepsTheRecordsWritten) {
  TempDir dir;
  std::string exports;
  for (int i = 0; i < 10; ++i) exports += "P" + std::to_string(i) + ",d,1,2,u\r\n";
  write_file(dir / "PRODUCTS.TXT", exports);
  write_file(dir / "PRODUCTS.DBF", header(193, 0));
  // Room for the header and three records and a bit.
  const rlim_t limit = 193 + 3 * 83 + 40;
  const RunResult r = run_program(dir.path(), "2\x1b", [=] {
    const rlimit l{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &l);
  });
  EXPECT_EQ(r.out, kMenu + kBell + "PRODUCTS FILE CONVERTED\r\n" + kMenu);
  EXPECT_EQ(r.exit_code, 3);
  const std::string table = read_file(dir / "PRODUCTS.DBF");
  EXPECT_EQ(static_cast<unsigned char>(table[4]), 3);
  // The fourth record got as far as the limit let it.
  EXPECT_EQ(table.size(), limit);
  EXPECT_EQ(table.substr(193, 83), record({"P0", "d", "1", "2", "u"}, kProductsWidths));
}

// Invoices: 74 text fields make a record by their own layout.
class Invoices : public ::testing::Test {
 protected:
  static std::string field(int t) {
    // Each value is longer than any width and tells its field number.
    std::string v = "F" + std::to_string(t) + "-";
    while (v.size() < 60) v += static_cast<char>('a' + (t % 26));
    return v;
  }
  static std::string invoice_line() {
    std::string line;
    for (int t = 1; t <= 74; ++t) line += field(t) + (t < 74 ? "," : "\r\n");
    return line;
  }
};

TEST_F(Invoices, RecordLayout) {
  TempDir dir;
  write_file(dir / "INVOICES.TXT", invoice_line());
  write_file(dir / "INVOICES.DBF", header(2369, 0));
  const RunResult r = run_program(dir.path(), "3\x1b");
  EXPECT_EQ(r.out, kMenu + "CONVERTING INVOICES\r\n.INVOICES FILE CONVERTED\r\n" + kMenu);
  const std::string table = read_file(dir / "INVOICES.DBF");
  ASSERT_EQ(table.size(), 2369u + 1258u);
  const std::string rec = table.substr(2369);
  // Record bytes count from 1; cut(t, w) is text field t cut to w bytes.
  auto bytes = [&](int from, int to) { return rec.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1)); };
  auto cut = [](int t, int w) { return field(t).substr(0, static_cast<std::size_t>(w)); };
  EXPECT_EQ(bytes(1, 1), " ");
  EXPECT_EQ(bytes(2, 8), cut(1, 7));
  EXPECT_EQ(bytes(126, 135), cut(7, 10));
  EXPECT_EQ(bytes(136, 136), " ");           // slot 8: a blank, no field read
  EXPECT_EQ(bytes(137, 146), cut(8, 10));    // field 8 lands in slot 9
  EXPECT_EQ(bytes(864, 898), cut(55, 35));
  EXPECT_EQ(bytes(899, 908), cut(57, 10));   // field 56 never reaches the table
  EXPECT_EQ(rec.find("F56-"), std::string::npos);
  EXPECT_EQ(bytes(1039, 1048), cut(68, 10));
  EXPECT_EQ(bytes(1049, 1058), cut(69, 10)); // field 69 keeps its first 10
  EXPECT_EQ(bytes(1059, 1108), cut(70, 50));
  EXPECT_EQ(bytes(1159, 1208), cut(72, 50));
  EXPECT_EQ(rec.find("F73-"), std::string::npos);
  EXPECT_EQ(rec.find("F74-"), std::string::npos);
  EXPECT_EQ(bytes(1209, 1258), std::string(50, ' '));

  // Every field between lands at its own place, in order.
  std::string expected = " ";
  const int widths[] = {7,  40, 30, 30, 15, 2,  10, 1,  10, 10, 12, 15, 15, 10, 15, 35, 10, 10, 10,
                        15, 35, 10, 10, 10, 15, 35, 10, 10, 10, 15, 35, 10, 10, 10, 15, 35, 10, 10,
                        10, 15, 35, 10, 10, 10, 15, 35, 10, 10, 10, 15, 35, 10, 10, 10, 15, 35, 10,
                        10, 10, 15, 35, 10, 10, 10, 10, 10, 10, 10, 10, 50, 50, 50, 50};
  for (int slot = 1; slot <= 73; ++slot) {
    if (slot == 8) { expected += ' '; continue; }
    if (slot == 57) continue;
    const int t = slot <= 7 ? slot : slot - 1;
    expected += cut(t, slot == 70 ? 10 : widths[slot - 1]);
  }
  expected += std::string(50, ' ');
  EXPECT_EQ(rec, expected);
}

// A line of 73 fields is still read 74 fields at a time: the record takes
// the first field of the next line, and the short rest ends the export early.
TEST_F(Invoices, SeventyThreeFieldsPerLineDrift) {
  TempDir dir;
  std::string line;
  for (int t = 1; t <= 73; ++t) line += field(t) + (t < 73 ? "," : "\r\n");
  write_file(dir / "INVOICES.TXT", line + line);
  write_file(dir / "INVOICES.DBF", header(2369, 0));
  const RunResult r = run_program(dir.path(), "3\x1b");
  EXPECT_EQ(r.out, kMenu + "CONVERTING INVOICES\r\n." + kBell + "INVOICES FILE CONVERTED\r\n" + kMenu);
  const std::string table = read_file(dir / "INVOICES.DBF");
  ASSERT_EQ(table.size(), 2369u + 1258u);
  EXPECT_EQ(static_cast<unsigned char>(table[4]), 1);
}

TEST_F(Invoices, ProgressMarksWrapAfter80) {
  TempDir dir;
  std::string exports;
  for (int i = 0; i < 81; ++i) exports += invoice_line();
  write_file(dir / "INVOICES.TXT", exports);
  const RunResult r = run_program(dir.path(), "3\x1b");
  EXPECT_EQ(r.out, kMenu + "CONVERTING INVOICES\r\n" + std::string(80, '.') + "\r\n.INVOICES FILE CONVERTED\r\n" + kMenu);
  EXPECT_EQ(read_file(dir / "INVOICES.DBF").size(), 2369u + 81u * 1258u);
}

}  // namespace
}  // namespace kestrand
