// kestrand --check tells what each conversion would do, and changes nothing:
// for each case the dry run's report is checked against what the real
// conversion then does (records written, the count stored, the bell or not),
// by running both.

#include <sys/stat.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;
using testing::kInvoicesShape;
using testing::products_export;
using testing::products_header;
using testing::table_header;
using testing::read_file;
using testing::run_program;
using testing::stored_count;
using testing::write_file;

struct Table {
  const char* key;
  const char* name;  // as the report names the conversion
  const char* export_file;
  const char* table_file;
  std::size_t header_length;
  std::size_t record_length;
};
const Table kTables[] = {
    {"1", "CUSTOMER", "CUSTOMER.TXT", "CUSTOMER.DBF", 257, 135},
    {"2", "PRODUCTS", "PRODUCTS.TXT", "PRODUCTS.DBF", 193, 83},
    {"3", "INVOICES", "INVOICES.TXT", "INVOICES.DBF", 2369, 1258},
};

// What the dry run says of one conversion.
struct Told {
  bool missing_export = false;
  bool refused = false;
  long records = -1;      // would write
  long count_after = -1;  // the table's count afterwards
  bool bell = false;      // ends early, with the bell
  std::string section;
};

Told told_for(const std::string& report, const Table& t) {
  Told told;
  const std::string head = std::string(t.name) + ": ";
  const auto start = report.find(head);
  if (start == std::string::npos) return told;
  auto end = report.find("\n", start);
  while (end != std::string::npos && report.compare(end + 1, 2, "  ") == 0) end = report.find("\n", end + 1);
  told.section = report.substr(start, end - start);
  std::smatch m;
  told.missing_export = told.section.find(std::string(t.export_file) + " is missing") != std::string::npos;
  told.refused = told.section.find("refused:") != std::string::npos;
  if (std::regex_search(told.section, m, std::regex("would write (\\d+) record"))) told.records = std::stol(m[1]);
  if (std::regex_search(told.section, m, std::regex("count goes from \\d+ to (\\d+)"))) told.count_after = std::stol(m[1]);
  if (std::regex_search(told.section, m, std::regex("count stays (\\d+)"))) told.count_after = std::stol(m[1]);
  told.bell = told.section.find("ends early, with the bell") != std::string::npos;
  return told;
}

// Every file of `dir` with its bytes and modification time.
std::map<std::string, std::pair<std::string, long>> snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, long>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    files[entry.path().filename().string()] = {read_file(entry.path()),
                                               st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec};
  }
  return files;
}

struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  int check_status;
  std::vector<std::string> expected_lines;  // lines the report must hold
};

std::vector<Case> cases() {
  std::vector<Case> all;
  std::map<std::string, std::string> examples;
  for (const char* f : {"CUSTOMER.TXT", "PRODUCTS.TXT", "INVOICES.TXT", "CUSTOMER.DBF", "PRODUCTS.DBF", "INVOICES.DBF"})
    examples[f] = read_file(fs::path(KESTRAND_SOURCE_DIR) / "examples" / f);
  all.push_back({"the bundled examples", examples, 0, {"All 3 exports would convert cleanly."}});

  std::string lf_only = products_export(3);
  for (std::size_t at = lf_only.find("\r\n"); at != std::string::npos; at = lf_only.find("\r\n", at)) lf_only.erase(at, 1);
  all.push_back({"an export with LF-only line ends",
                 {{"PRODUCTS.TXT", lf_only}, {"PRODUCTS.DBF", products_header(0)}},
                 3,
                 {"  note: 3 line ends are a LF alone, the first at line 1; a LF alone does not end a field (the "
                  "export needs CR LF)"}});
  all.push_back({"an export ending inside a record",
                 {{"PRODUCTS.TXT", products_export(2) + "P9,only two"}, {"PRODUCTS.DBF", products_header(0)}},
                 3,
                 {"  ends early, with the bell: the export ends inside record 3, after 2 fields of its 5 (\"Input "
                  "past end of file\")"}});
  all.push_back({"a blank line after the last record",
                 {{"PRODUCTS.TXT", products_export(2) + "\r\n"}, {"PRODUCTS.DBF", products_header(4)}},
                 3,
                 {"  ends early, with the bell: a blank line or blanks after the last record (\"Input past end of "
                  "file\")"}});
  all.push_back({"CUSTOMER ending inside a record stores no count",
                 {{"CUSTOMER.TXT", "C1,n,a,b,c,st,z\r\nC2,n,a\r\n"}},
                 3,
                 {"  would write 1 record but store no count after the bell: the table's count stays 0"}});
  all.push_back({"a field cut",
                 {{"PRODUCTS.TXT", "P1,a description much longer than the forty bytes it may keep,1,2,EACH\r\n"}},
                 0,
                 {"  note: 1 field is longer than its width and would be cut: record 1 field 2 (length 58 > width 40)"}});
  const std::string invoices_header = table_header(kInvoicesShape, 0, 'i');
  all.push_back({"a table of another layout",
                 {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", invoices_header}},
                 3,
                 {"  refused: PRODUCTS.DBF has another table's layout (a header of 2369 bytes and records of 1258, "
                  "not 193 and 83); nothing is written (\"Bad file mode\")"}});
  all.push_back({"a table at 65,535",
                 {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products_header(65535)}},
                 3,
                 {"  ends early, with the bell: the table would pass 65,535 records at record 1 (\"Illegal function "
                  "call\")"}});
  all.push_back({"a missing export", {{"PRODUCTS.DBF", products_header(0)}}, 0,
                 {"  PRODUCTS.TXT is missing: the conversion would stop at once with \"File not found\"; nothing is "
                  "written",
                  "No export to convert here."}});
  all.push_back({"an end-of-file mark and NUL bytes",
                 {{"PRODUCTS.TXT", "P1,a\0b,1,2,EACH\r\n\x1A" "P2,never,1,2,EACH\r\n"}},
                 0,
                 {"  note: 1 NUL byte, the first at line 1; NUL bytes are dropped",
                  "  note: an end-of-file mark (byte 26) at line 2 ends the export; the 19 bytes after it are never "
                  "read"}});
  all.back().files["PRODUCTS.TXT"] = std::string("P1,a\0b,1,2,EACH\r\n\x1A", 18) + "P2,never,1,2,EACH\r\n";
  return all;
}

TEST(DryRun, TellsWhatEachConversionThenDoesAndChangesNothing) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
    const auto before = snapshot(dir.path());
    const RunResult check = run_program(dir.path(), "", {.args = {"--check"}});
    EXPECT_EQ(check.exit_code, c.check_status) << check.out;
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.out.find('\x1b'), std::string::npos);  // plain lines, no terminal control
    for (const std::string& want : c.expected_lines) {
      EXPECT_NE(check.out.find(want + "\n"), std::string::npos) << "missing line: " << want << "\n" << check.out;
    }
    EXPECT_TRUE(snapshot(dir.path()) == before) << "the dry run changed a file";

    // Each conversion the report speaks of, for real.
    for (const Table& t : kTables) {
      const Told told = told_for(check.out, t);
      ASSERT_FALSE(told.section.empty()) << t.name;
      if (told.missing_export) {
        EXPECT_FALSE(fs::exists(dir / t.export_file)) << t.name;
        continue;
      }
      const fs::path table = dir / t.table_file;
      const std::size_t size_before = fs::exists(table) ? fs::file_size(table) : 0;
      const std::size_t count_before = size_before >= 6 ? stored_count(read_file(table)) : 0;
      const RunResult real = run_program(dir.path(), std::string(t.key) + "\x1b");
      const bool bell = real.out.find('\a') != std::string::npos || real.exit_code == 1;
      const std::string after = read_file(table);
      // New records go after the ones the table counts.
      const std::size_t base = std::max(size_before, t.header_length + count_before * t.record_length);
      const long written = after.size() > base ? static_cast<long>((after.size() - base) / t.record_length) : 0;
      if (told.refused) {
        EXPECT_TRUE(bell) << t.name;
        EXPECT_EQ(written, 0) << t.name;
        continue;
      }
      EXPECT_EQ(bell, told.bell) << t.name << "\n" << told.section;
      EXPECT_EQ(written, told.records) << t.name << "\n" << told.section;
      EXPECT_EQ(static_cast<long>(stored_count(after)), told.count_after) << t.name << "\n" << told.section;
    }
  }
}

}  // namespace
}  // namespace kestrand
