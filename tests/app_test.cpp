// End-to-end runs of the built program: keys on standard input, standard
// output captured, tables compared byte for byte.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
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
int record_length_of(int header_length) {
  switch (header_length) {
    case 257: return 135;
    case 193: return 83;
    case 2369: return 1258;
    default: return 0;
  }
}

// A table header of `length` bytes: recognisable filler, the stored count at
// bytes 5 and 6, the header and record lengths at bytes 9 to 12, and 0x0D as
// the last byte.
std::string header(int length, int count, char filler = 'h') {
  std::string h(static_cast<std::size_t>(length), filler);
  h[0] = 0x03;
  h[4] = static_cast<char>(count & 0xFF);
  h[5] = static_cast<char>((count >> 8) & 0xFF);
  h[6] = 0;  // bytes 7 and 8 belong to the count in the file format, but are never written
  h[7] = 0;
  const int record_length = record_length_of(length);
  h[8] = static_cast<char>(length & 0xFF);
  h[9] = static_cast<char>(length >> 8);
  h[10] = static_cast<char>(record_length & 0xFF);
  h[11] = static_cast<char>(record_length >> 8);
  h.back() = 0x0D;
  return h;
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

// The command line: help and version on standard output, a usage error on
// standard error, none of them touching the terminal or the files.
TEST(CommandLine, HelpVersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out_starts;  // standard output begins with this ("" = empty)
    std::string err;         // standard error, exactly
  };
  const std::string usage = " (usage: kestrand [--check | --help | --version])\n";
  const Case cases[] = {
      {{"--help"}, 0, "Usage: kestrand [--check | --help | --version]\n", ""},
      {{"-h"}, 0, "Usage: kestrand", ""},
      {{"--version"}, 0, "kestrand " KESTRAND_VERSION "\n", ""},
      {{"--verbose"}, 2, "", "kestrand: unknown option '--verbose'" + usage},
      {{"CUSTOMER.TXT"}, 2, "", "kestrand: unexpected argument 'CUSTOMER.TXT'" + usage},
      {{"--help", "--version"}, 2, "", "kestrand: too many arguments" + usage},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "PRODUCTS.TXT", kProductsExport);
    const RunResult r = run_program(dir.path(), "2\x1b", {.args = c.args});
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts);
    if (c.out_starts.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // no terminal control
    EXPECT_FALSE(std::filesystem::exists(dir / "PRODUCTS.DBF"));  // no conversion ran
  }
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

// An export that ends inside a record: the record is neither written nor
// counted. PRODUCTS and INVOICES store the complete records and say so after
// the bell; CUSTOMER goes back to the menu and stores nothing.
TEST(Conversion, IncompleteLastRecord) {
  struct Case {
    const char* name;
    const char* key;
    const char* export_name;
    std::string export_bytes;
    const char* table_name;
    int header_length;
    std::string after_menu;  // standard output after the first menu
    int stored_count;
    std::size_t records_written;
    int record_length;
  };
  const Case cases[] = {
      {"products ends inside a record", "2", "PRODUCTS.TXT", kProductsExport + "LAST,only two", "PRODUCTS.DBF",
       193, kBell + "PRODUCTS FILE CONVERTED\r\n" + kMenu, 2, 2, 83},
      {"products with one empty line at the end", "2", "PRODUCTS.TXT", kProductsExport + "\r\n", "PRODUCTS.DBF",
       193, kBell + "PRODUCTS FILE CONVERTED\r\n" + kMenu, 2, 2, 83},
      {"customer ends inside a record", "1", "CUSTOMER.TXT", "C1,n,a,b,c,st,z\r\nC2,n,a\r\n", "CUSTOMER.DBF",
       257, kBell + kMenu, 0, 1, 135},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / c.export_name, c.export_bytes);
    write_file(dir / c.table_name, header(c.header_length, 0));
    const RunResult r = run_program(dir.path(), std::string(c.key) + "\x1b");
    EXPECT_EQ(r.out, kMenu + c.after_menu) << c.name;
    EXPECT_EQ(r.exit_code, 3) << c.name;  // a conversion ended early
    const std::string table = read_file(dir / c.table_name);
    EXPECT_EQ(static_cast<unsigned char>(table[4]), c.stored_count) << c.name;
    EXPECT_EQ(table.size(), static_cast<std::size_t>(c.header_length) + c.records_written * static_cast<std::size_t>(c.record_length))
        << c.name;
  }
}

// After the CUSTOMER trap went back to the menu, the next conversion still
// works: the files the failed one left open were closed.
TEST(Conversion, NoLockOutAfterACustomerError) {
  TempDir dir;
  write_file(dir / "CUSTOMER.TXT", "C1,n,a\r\n");
  write_file(dir / "CUSTOMER.DBF", header(257, 0));
  write_file(dir / "PRODUCTS.TXT", kProductsExport);
  write_file(dir / "PRODUCTS.DBF", header(193, 0));
  const RunResult r = run_program(dir.path(), "12\x1b");
  EXPECT_EQ(r.out, kMenu + kBell + kMenu + "PRODUCTS FILE CONVERTED\r\n" + kMenu);
  EXPECT_EQ(read_file(dir / "PRODUCTS.DBF").size(), 193u + 2 * 83);
}

// The trap of one conversion takes the errors of the next one's opening
// steps: a bell and the menu, nothing stored, no completion message.
TEST(Conversion, TrapCarriesOverToTheNextConversion) {
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", kProductsExport);
  write_file(dir / "PRODUCTS.DBF", header(193, 0));
  // PRODUCTS, then CUSTOMER and INVOICES whose exports are missing, twice.
  const RunResult r = run_program(dir.path(), "2131\x1b");
  EXPECT_EQ(r.out, kMenu + "PRODUCTS FILE CONVERTED\r\n" + kMenu + kBell + kMenu + "CONVERTING INVOICES\r\n" +
                       kBell + kMenu + kBell + kMenu);
  EXPECT_EQ(r.exit_code, 3);
  // The PRODUCTS table was not touched again.
  EXPECT_EQ(read_file(dir / "PRODUCTS.DBF"),
            header(193, 2) + record(kProduct1, kProductsWidths) + record(kProduct2, kProductsWidths));
  EXPECT_FALSE(std::filesystem::exists(dir / "CUSTOMER.DBF"));
}

TEST(Conversion, CountNeverPasses65535) {
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", kProductsExport);
  const std::string table = header(193, 65535);
  write_file(dir / "PRODUCTS.DBF", table);
  const RunResult r = run_program(dir.path(), "2\x1b");
  EXPECT_EQ(r.out, kMenu + kBell + "PRODUCTS FILE CONVERTED\r\n" + kMenu);
  EXPECT_EQ(read_file(dir / "PRODUCTS.DBF"), table);  // nothing written, 65535 stored again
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
