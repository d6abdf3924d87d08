// kestrand --check tells what each conversion would do, and changes nothing:
// for each case the dry run's report is checked against what the real
// conversion then does (records written, the count stored, the bell or not),
// by running both.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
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

// One conversion the program offers. `key` is the keystroke that starts it in a real run; `name`
// finds its section in the report; the two lengths let the test count the records a real run
// appended.
struct Table {
  const char* key;
  const char* name;  // as the report names the conversion
  const char* export_file;
  const char* table_file;
  std::size_t header_length;
  std::size_t record_length;
};
// The lengths are bytes, used at face value below. The INVOICES pair, 2369 and 1258, is the same
// pair the refused-layout case expects the report to quote.
const Table kTables[] = {
    {"1", "CUSTOMER", "CUSTOMER.TXT", "CUSTOMER.DBF", 257, 135},
    {"2", "PRODUCTS", "PRODUCTS.TXT", "PRODUCTS.DBF", 193, 83},
    {"3", "INVOICES", "INVOICES.TXT", "INVOICES.DBF", 2369, 1258},
};

// What the dry run says of one conversion.
struct Told {
  // Set when the section says the export file "is missing". No real conversion is then run for
  // that table, and only the file's absence is checked.
  bool missing_export = false;
  bool refused = false;  // the table refuses the conversion at its open step
  bool stops = false;    // the conversion stops before it writes anything
  bool unread = false;   // the export was left unread
  // Stays -1 when the section gives no number. It is compared with the real run only for
  // conversions that neither stop nor leave their export unread.
  long records = -1;      // would write
  // Either phrasing fills it. "count stays" is searched last, so it wins if a section held both.
  long count_after = -1;  // the table's count afterwards
  // Compared with the real run's bell for every conversion that goes ahead, whether or not it is
  // told here.
  bool bell = false;      // ends early, with the bell
  // The conversion's first report line plus its indented follow-on lines; empty when the report
  // never names the conversion.
  std::string section;
};

// Works on the unwrapped report, so every told line is whole. The section starts at the first
// "NAME: " and takes each following line that begins with two blanks. The flags and numbers are
// then read from it by substring and regular expression.
Told told_for(const std::string& report, const Table& t) {
  Told told;
  const std::string head = std::string(t.name) + ": ";
  const auto start = report.find(head);
  // An absent name leaves every flag at its default and `section` empty; the caller asserts
  // against that.
  if (start == std::string::npos) return told;
  auto end = report.find("\n", start);
  while (end != std::string::npos && report.compare(end + 1, 2, "  ") == 0) end = report.find("\n", end + 1);
  told.section = report.substr(start, end - start);
  std::smatch m;
  told.missing_export = told.section.find(std::string(t.export_file) + " is missing") != std::string::npos;
  told.refused = told.section.find("refused:") != std::string::npos;
  // A refusal is also a stop: both expect the bell and an unchanged table.
  told.stops = told.refused || told.section.find("would stop at once") != std::string::npos;
  told.unread = told.section.find("left unread") != std::string::npos;
  // "record" also matches the plural, so "would write 1 record" and "would write 2 records" give 1
  // and 2.
  if (std::regex_search(told.section, m, std::regex("would write (\\d+) record"))) told.records = std::stol(m[1]);
  if (std::regex_search(told.section, m, std::regex("count goes from \\d+ to (\\d+)"))) told.count_after = std::stol(m[1]);
  // For example, "the table's count stays 0" in the CUSTOMER case sets count_after to 0.
  if (std::regex_search(told.section, m, std::regex("count stays (\\d+)"))) told.count_after = std::stol(m[1]);
  told.bell = told.section.find("ends early, with the bell") != std::string::npos;
  return told;
}

// `name` in `dir`, or the one entry that differs from it only in case.
fs::path found(const fs::path& dir, const std::string& name) {
  // `symlink_status` makes a dangling link count as present, so the case with a link to a missing
  // table gets that link back rather than a look-alike.
  if (fs::exists(fs::symlink_status(dir / name))) return dir / name;
  // Without an exact name, the first entry of equal length that matches letter for letter,
  // ignoring case, is taken. Directory order decides between several.
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string other = entry.path().filename().string();
    if (other.size() == name.size() &&
        std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return entry.path();
  }
  // Nothing matched: the returned path does not exist, so the caller sees no regular file.
  return dir / name;
}

// The report with each wrapped line joined again.
std::string unwrapped(std::string report) {
  // Each newline followed by four blanks becomes one blank. "open step\n    (515) with" turns into
  // "open step (515) with". The search resumes at the inserted blank, so joins that follow one
  // another are all made. Lines indented by two blanks are left as they are.
  for (std::size_t at = report.find("\n    "); at != std::string::npos; at = report.find("\n    ", at)) {
    report.replace(at, 5, " ");
  }
  return report;
}

// Every file of `dir` with its bytes and modification time.
std::map<std::string, std::pair<std::string, long>> snapshot(const fs::path& dir) {
  // Keyed by file name. Comparing two snapshots catches changed bytes, a new modification time,
  // and regular files that appeared or went away.
  std::map<std::string, std::pair<std::string, long>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // `is_regular_file` follows links, so links to devices, dangling links, FIFOs and the bin
    // directory are all skipped. Reading a FIFO with no writer would block.
    if (!entry.is_regular_file()) continue;  // a FIFO, say: never opened here
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    files[entry.path().filename().string()] = {read_file(entry.path()),
                                               st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec};
  }
  return files;
}

// Filled by brace initialisation in member order, so the trailing members are given only by the
// cases that need them.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  // The exit status expected of the dry run. The cases here use 0 where only notes or clean
  // conversions are told, and 3 otherwise.
  int check_status;
  // Each must appear in the unwrapped report followed by a newline.
  std::vector<std::string> expected_lines;  // lines the report must hold
  // Made in the directory after the files: FIFOs, links, modes.
  std::function<void(const fs::path&)> setup{};
  // The program is copied into the case's directory and switches user in the child before exec.
  // The directory mode is restored after the case.
  bool unprivileged = false;  // run as a user for whom file modes hold
  // The lock is held on the open file across both the dry run and the real conversions.
  short locked = -1;          // the test holds a lock of this kind on PRODUCTS.DBF meanwhile (-1: none)
  // The export is a FIFO that this producer fills for the real conversion.
  std::string fifo_export{};
};

// Builds every case. The files come as bytes, and `setup` adds what bytes cannot express.
std::vector<Case> cases() {
  std::vector<Case> all;
  std::map<std::string, std::string> examples;
  // The shipped examples, read from the source tree, form the one case expected to convert all
  // three tables cleanly.
  for (const char* f : {"CUSTOMER.TXT", "PRODUCTS.TXT", "INVOICES.TXT", "CUSTOMER.DBF", "PRODUCTS.DBF", "INVOICES.DBF"})
    examples[f] = read_file(fs::path(KESTRAND_SOURCE_DIR) / "examples" / f);
  all.push_back({"the bundled examples", examples, 0, {"All 3 exports would convert cleanly."}});

  // Three records, so the note below counts 3 line ends that are a LF alone.
  std::string lf_only = products_export(3);
  // Erases only the CR; the search resumes on the LF now standing at `at`. "a\r\nb\r\n" becomes
  // "a\nb\n".
  for (std::size_t at = lf_only.find("\r\n"); at != std::string::npos; at = lf_only.find("\r\n", at)) lf_only.erase(at, 1);
  all.push_back({"an export with LF-only line ends",
                 {{"PRODUCTS.TXT", lf_only}, {"PRODUCTS.DBF", products_header(0)}},
                 3,
                 {"  note: 3 line ends are a LF alone, the first at line 1; a LF alone does not end a field (the export needs CR LF)", "  what to do: save the export with CR LF line ends"}});
  // Record 3 stops after its second field, which matches the "2 fields of its 5" the report must
  // name.
  all.push_back({"an export ending inside a record",
                 {{"PRODUCTS.TXT", products_export(2) + "P9,only two"}, {"PRODUCTS.DBF", products_header(0)}},
                 3,
                 {"  ends early, with the bell: the export ends inside record 3, after 2 fields of its 5 (\"Input past end of file\")",
                  "  what to do: complete record 3 of the export, or remove it"}});
  // The trailing CR LF makes an empty line after record 2. Here the table already counts 4
  // records.
  all.push_back({"a blank line after the last record",
                 {{"PRODUCTS.TXT", products_export(2) + "\r\n"}, {"PRODUCTS.DBF", products_header(4)}},
                 3,
                 {"  ends early, with the bell: a blank line or blanks after the last record (\"Input past end of file\")", "  what to do: remove the blank line (or blanks) at the end of the export"}});
  // No CUSTOMER.DBF is given. The first record is complete and the second has 3 fields, so one
  // record is written but no count is stored.
  all.push_back({"CUSTOMER ending inside a record stores no count",
                 {{"CUSTOMER.TXT", "C1,n,a,b,c,st,z\r\nC2,n,a\r\n"}},
                 3,
                 {"  would write 1 record but store no count after the bell: the table's count stays 0, and the next conversion writes over that record"}});
  // The description is 58 bytes against the width of 40 named in the expected note; a cut field
  // alone still exits 0.
  all.push_back({"a field cut",
                 {{"PRODUCTS.TXT", "P1,a description much longer than the forty bytes it may keep,1,2,EACH\r\n"}},
                 0,
                 {"  note: 1 field is longer than its width and would be cut: record 1 field 2 (length 58 > width 40)"}});
  // An INVOICES-shaped header with a count of 0. It is used both for the layout mismatch and under
  // a lock, where the lock must be reported first.
  const std::string invoices_header = table_header(kInvoicesShape, 0, 'i');
  all.push_back({"a table of another layout",
                 {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", invoices_header}},
                 3,
                 {"  refused: PRODUCTS.DBF has another table's layout (a header of 2369 bytes and records of 1258, not 193 and 83); a conversion would stop at its open step (515) with \"Bad file mode\"; nothing is written"}});
  // The count is already at the 65,535 maximum, so the very first record would pass it.
  all.push_back({"a table at 65,535",
                 {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products_header(65535)}},
                 3,
                 {"  ends early, with the bell: the table would pass 65,535 records at record 1 (\"Illegal function call\")"}});
  // With no PRODUCTS.TXT, `missing_export` is set and the loop below does not run that conversion.
  all.push_back({"no export at all", {{"PRODUCTS.DBF", products_header(0)}}, 3,
                 {"  PRODUCTS.TXT is missing: the conversion would stop at once with \"File not found\"; nothing is written",
                  "No export to convert here (\"File not found\")."}});
  // Building the string from this literal stops at its embedded NUL. That is why the bytes are set
  // again just after.
  all.push_back({"an end-of-file mark and NUL bytes",
                 {{"PRODUCTS.TXT", "P1,a\0b,1,2,EACH\r\n\x1A" "P2,never,1,2,EACH\r\n"}},
                 0,
                 {"  note: 1 NUL byte, the first at line 1; NUL bytes are dropped",
                  "  note: an end-of-file mark (byte 26) at line 2 ends the export; the 19 bytes after it are never read"}});
  // Explicit length 18: "P1,a" is 4 bytes, plus NUL 1, plus "b,1,2,EACH" 10, plus CR LF 2, plus
  // byte 26 makes 18. The 19 bytes of "P2,never,1,2,EACH\r\n" follow, matching "the 19 bytes after
  // it".
  all.back().files["PRODUCTS.TXT"] = std::string("P1,a\0b,1,2,EACH\r\n\x1A", 18) + "P2,never,1,2,EACH\r\n";

  // What the conversion meets at its opening steps, in its order.
  all.push_back({"a table that may only be read",
                 {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products_header(0)}},
                 3,
                 {"  refused: PRODUCTS.DBF may only be read (Permission denied); a conversion would stop at its open step "
                  "(515) with \"Path/File access error\"; nothing is written",
                  "  what to do: make PRODUCTS.DBF writable for this user, on a file system mounted for writing"},
                 [](const fs::path& dir) { ::chmod((dir / "PRODUCTS.DBF").c_str(), 0444); },
                 true});
  // An empty table file is not refused: the expected report has the header written into it, and
  // the conversion ends cleanly with status 0.
  all.push_back({"a table file without a byte",
                 {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", ""}},
                 0,
                 {"  PRODUCTS.DBF holds no byte: the conversion writes the header of the empty table in examples/ "
                  "into it, dated today",
                  "  would write 2 records; the table's count goes from 0 to 2", "  ends cleanly"}});
  // Mode 0555 on the directory itself forbids creating PRODUCTS.DBF. The test loop restores 0755
  // after the case.
  all.push_back({"a missing table in a directory that does not allow creating it",
                 {{"PRODUCTS.TXT", products_export(2)}},
                 3,
                 {"  refused: PRODUCTS.DBF is missing and cannot be created here (Permission denied); a conversion would "
                  "stop at its open step (515) with \"Path/File access error\"; nothing is written",
                  "  what to do: put an empty table there (examples/PRODUCTS.DBF), or allow creating files in this "
                  "directory"},
                 [](const fs::path& dir) { ::chmod(dir.c_str(), 0555); },
                 true});
  // The link's target never exists, so `found` returns the link and `is_regular_file` is false for
  // it.
  all.push_back({"a dangling symbolic link as the table",
                 {{"PRODUCTS.TXT", products_export(2)}},
                 3,
                 {"  refused: PRODUCTS.DBF is a symbolic link to a missing file, which a conversion does not create; a "
                  "conversion would stop at its open step (515) with \"Path/File access error\"; nothing is written",
                  "  what to do: point the link at the table, or remove it"},
                 [](const fs::path& dir) { fs::create_symlink("GONE.DBF", dir / "PRODUCTS.DBF"); }});
  // Only CUSTOMER.TXT is given, so the step quoted is 215, where the PRODUCTS cases quote 515.
  all.push_back({"a FIFO as the table",
                 {{"CUSTOMER.TXT", "C1,n,a,b,c,st,z\r\n"}},
                 3,
                 {"  refused: CUSTOMER.DBF is not a table file (a FIFO); a conversion would stop at its "
                  "open step (215) with \"Path/File access error\"; nothing is written"},
                 [](const fs::path& dir) { ::mkfifo((dir / "CUSTOMER.DBF").c_str(), 0644); }});
  // Holds a write lock on a table whose layout is also wrong; the lock must be what the report
  // names.
  all.push_back({"a table held by another program is refused before its header is read",
                 {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", invoices_header}},
                 3,
                 {"  refused: another program holds PRODUCTS.DBF locked now; a conversion would stop at its open step "
                  "(515) with \"Permission denied\"; nothing is written",
                  "  what to do: wait until the other program is done with it"},
                 {}, false, F_WRLCK});
  // Two exports differ from the wanted name only in case, and neither is taken. The report's
  // "would stop at once" marks this conversion as stopping.
  all.push_back({"an ambiguous export name",
                 {{"products.txt", products_export(1)}, {"Products.txt", products_export(2)}},
                 3,
                 {"  PRODUCTS.TXT is ambiguous: Products.txt and products.txt differ from it only in case, so none is "
                  "taken: the conversion would stop at once with \"File not found\"; nothing is written",
                  "  what to do: rename the export to convert PRODUCTS.TXT, or remove the others"}});
  // Lower-case names are accepted; `found` locates products.dbf for the real run by the same
  // case-blind match.
  all.push_back({"a name found in another case",
                 {{"products.txt", products_export(2)}, {"products.dbf", products_header(0)}},
                 0,
                 {"PRODUCTS: products.txt into products.dbf"}});
  // The FIFO export receives three records from the test once the real conversion opens it, so
  // exactly 3 records must be written.
  all.push_back({"a FIFO export is left unread",
                 {{"PRODUCTS.DBF", products_header(0)}},
                 0,
                 {"  note: PRODUCTS.TXT is a FIFO (or a device): left unread, so that its records stay for the conversion; "
                  "what they hold is not checked",
                  "Nothing would refuse the 1 export; 1 export was left unread."},
                 [](const fs::path& dir) { ::mkfifo((dir / "PRODUCTS.TXT").c_str(), 0644); },
                 false, -1, products_export(3)});
  // Where the dry run once differed from the conversion, and files that are
  // no table or no export: what it tells is what the conversion meets.
  all.push_back({"a table that may only be read, under another program's shared lock",
                 {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products_header(0)}},
                 3,
                 {"  refused: PRODUCTS.DBF may only be read (Permission denied); a conversion would stop at its open step "
                  "(515) with \"Path/File access error\"; nothing is written"},
                 [](const fs::path& dir) { ::chmod((dir / "PRODUCTS.DBF").c_str(), 0444); },
                 true, F_RDLCK});
  // An empty table with mode 0222 can be written but not read; unlike the readable empty table
  // above, it is refused.
  all.push_back({"a table without a byte that may be written but not read",
                 {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", ""}},
                 3,
                 {"  refused: PRODUCTS.DBF cannot be read (Permission denied); a conversion would stop at its open step "
                  "(515) with \"Path/File access error\"; nothing is written"},
                 [](const fs::path& dir) { ::chmod((dir / "PRODUCTS.DBF").c_str(), 0222); },
                 true});
  // `found` returns the link, and `is_regular_file` sees the character device behind it.
  all.push_back({"a link to /dev/null as the table",
                 {{"PRODUCTS.TXT", products_export(2)}},
                 3,
                 {"  refused: PRODUCTS.DBF is not a table file (a character device); a conversion would stop at its "
                  "open step (515) with \"Path/File access error\"; nothing is written",
                  "  what to do: put a table file under that name (an empty one is examples/PRODUCTS.DBF)"},
                 [](const fs::path& dir) { fs::create_symlink("/dev/null", dir / "PRODUCTS.DBF"); }});
  all.push_back({"a link to /dev/full as the table",
                 {{"PRODUCTS.TXT", products_export(2)}},
                 3,
                 {"  refused: PRODUCTS.DBF is not a table file (a character device); a conversion would stop at its "
                  "open step (515) with \"Path/File access error\"; nothing is written"},
                 [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "PRODUCTS.DBF"); }});
  // Reading /dev/zero never reaches an end. The alarm set before exec bounds that real run.
  all.push_back({"a link to /dev/zero as the export",
                 {{"PRODUCTS.DBF", products_header(0)}},
                 3,
                 {"  PRODUCTS.TXT is a character device, not a text export: the conversion would stop at once with "
                  "\"Path/File access error\"; nothing is written"},
                 [](const fs::path& dir) { fs::create_symlink("/dev/zero", dir / "PRODUCTS.TXT"); }});
  // Two records counted, then the header's last byte, which the expected line calls byte 193, is
  // overwritten so it is not the descriptors' terminator.
  std::string torn = products_header(2);
  torn.back() = 'h';
  all.push_back({"a header cut short",
                 {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", torn}},
                 3,
                 {"  refused: PRODUCTS.DBF has a damaged header: its byte 193 is not the terminator the field "
                  "descriptors end with (the header was cut short or overwritten); a conversion would stop at its open "
                  "step (515) with \"Bad file mode\"; nothing is written"}});
  return all;
}

// Holds a record lock on `path`, as another program would, while it lives
// (one of the open file, which reading the file here does not give up).
class LockHeld {
 public:
  // Locks the whole file, because `l_start` and `l_len` are zero. An open-file-description lock
  // belongs to this descriptor, so the test reading the file through other descriptors does not
  // drop it. A failed open or lock shows as a failed expectation.
  LockHeld(const fs::path& path, short type) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  // Closing the only descriptor releases the lock.
  ~LockHeld() { ::close(fd_); }
  LockHeld(const LockHeld&) = delete;
  LockHeld& operator=(const LockHeld&) = delete;

 private:
  int fd_;
};

// Each case gets a fresh directory. It is checked once with --check and with input refused, then
// once per table with that table's key followed by Escape.
TEST(DryRun, TellsWhatEachConversionThenDoesAndChangesNothing) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Written before anything else, so `setup` can change modes or add links and FIFOs next to
    // these files.
    for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
    testing::RunOptions options;
    if (c.unprivileged) {
      // Root may write anyway: the program runs as a user for whom modes
      // hold, from a copy it can reach wherever the build lies.
      fs::create_directory(dir / "bin");
      fs::copy_file(KESTRAND_BINARY, dir / "bin" / "kestrand");
      options.program = (dir / "bin" / "kestrand").string();
      // Runs in the child before exec. Status 126 signals that switching user failed, and the test
      // is skipped at the dry run's exit.
      options.before_exec = [] { if (!testing::become_unprivileged().empty()) ::_exit(126); };
    }
    if (c.setup) c.setup(dir.path());
    std::unique_ptr<LockHeld> lock;
    // Held until `lock` goes out of scope at the end of this case's iteration, which covers the
    // real conversions too.
    if (c.locked != -1) lock = std::make_unique<LockHeld>(dir / "PRODUCTS.DBF", c.locked);
    const auto before = snapshot(dir.path());
    // A copy, so the unprivileged program and user switch apply to the dry run as well.
    testing::RunOptions check_options = options;
    check_options.args = {"--check"};
    check_options.tag = "check";
    // The files the run itself captures its output in are not the case's.
    const testing::Started started = testing::start_program(dir.path(), "", check_options);
    const RunResult check = testing::finish_program(started);
    // GTEST_SKIP returns from the whole test, so the cases after this one are not run either.
    if (check.exit_code == 126) GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_EQ(check.exit_code, c.check_status) << check.out;
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.out.find('\x1b'), std::string::npos);  // plain lines, no terminal control
    // Long lines are wrapped at 80 columns, their continuations indented
    // by four blanks; the lines looked for are whole.
    const std::string report = unwrapped(check.out);
    for (const std::string& want : c.expected_lines) {
      EXPECT_NE(report.find(want + "\n"), std::string::npos) << "missing line: " << want << "\n" << check.out;
    }
    std::istringstream lines(check.out);
    // The width limit is checked on the raw output, before lines are joined.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    auto after_check = snapshot(dir.path());
    EXPECT_TRUE(after_check == before) << "the dry run changed a file";

    // Each conversion the report speaks of, for real.
    for (const Table& t : kTables) {
      // Searched in the unwrapped report, where every section line is whole.
      const Told told = told_for(report, t);
      // Every table must be spoken of, even when its export is missing.
      ASSERT_FALSE(told.section.empty()) << t.name;
      if (told.missing_export) {
        EXPECT_FALSE(fs::exists(dir / t.export_file)) << t.name;
        continue;
      }
      const fs::path table = found(dir.path(), t.table_file);
      const bool regular = fs::is_regular_file(table);
      // Only regular files are read; a FIFO would block, and a device has no bytes of its own to
      // compare.
      const std::string table_before = regular ? read_file(table) : std::string();
      const std::size_t size_before = table_before.size();
      // Files shorter than 6 bytes, including an empty one, are taken to count 0 records without
      // calling `stored_count`.
      const std::size_t count_before = size_before >= 6 ? stored_count(table_before) : 0;
      testing::RunOptions run_options = options;
      run_options.tag = t.name;
      // A conversion that would read a device for ever ends all the same.
      run_options.before_exec = [unprivileged = options.before_exec] {
        ::alarm(30);
        if (unprivileged) unprivileged();
      };
      // The key starts the one conversion, and Escape then ends the run.
      const testing::Started run = testing::start_program(dir.path(), std::string(t.key) + "\x1b", run_options);
      if (told.unread) {
        // The producer of the FIFO export comes now.
        const int feed = ::open((dir / t.export_file).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        EXPECT_EQ(::write(feed, c.fifo_export.data(), c.fifo_export.size()),
                  static_cast<ssize_t>(c.fifo_export.size()));
        ::close(feed);
      }
      const RunResult real = testing::finish_program(run);
      // Exit status 1 counts as the bell, alongside a BEL byte in the output.
      const bool bell = real.out.find('\a') != std::string::npos || real.exit_code == 1;
      // Standard error speaks when, and only when, something failed.
      EXPECT_EQ(real.err.empty(), !bell) << t.name << "\n" << real.err;
      // A stopped conversion must sound the bell and leave the table's bytes unchanged. A
      // non-regular table compares as empty on both sides.
      if (told.stops) {
        EXPECT_TRUE(bell) << t.name << "\n" << real.out;
        EXPECT_EQ(regular ? read_file(table) : std::string(), table_before) << t.name;
        continue;
      }
      if (!fs::is_regular_file(table)) {
        ADD_FAILURE() << t.name << ": the conversion went ahead into what is no table file";
        continue;
      }
      const std::string after = read_file(table);
      // Header bytes: a table that had bytes keeps its header length. A table that was empty or
      // absent has one only if the conversion wrote at least a header's worth.
      const std::size_t header = size_before > 0 ? t.header_length : after.size() >= t.header_length ? t.header_length : 0;
      // New records go after the ones the table counts.
      const std::size_t base = std::max(std::max(size_before, header), t.header_length + count_before * t.record_length);
      // Integer division drops a partial record; a file that did not grow past the base gives 0.
      const long written = after.size() > base ? static_cast<long>((after.size() - base) / t.record_length) : 0;
      EXPECT_EQ(bell, told.bell) << t.name << "\n" << told.section;
      // The report checks nothing of an unread export, so the count is taken from the 3 records
      // the test fed it.
      if (told.unread) {
        EXPECT_EQ(written, 3) << t.name;
        continue;
      }
      EXPECT_EQ(written, told.records) << t.name << "\n" << told.section;
      EXPECT_EQ(static_cast<long>(stored_count(after)), told.count_after) << t.name << "\n" << told.section;
    }
    // Undoes the 0555 directory mode, so that the case's files can again be removed from it.
    if (c.unprivileged) ::chmod(dir.path().c_str(), 0755);
  }
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

// kestrand --check KEYS tells the run those keys would make, in their
// order: a conversion that follows another into the same table starts from
// the count the first stored, a missing export is fatal only in the first
// conversion of a run, and the status is 0 exactly when the run would end
// cleanly. Each case is checked against the run itself, made on a copy of
// the directory.
TEST(DryRun, TheRunOfTheKeysIsTheRunTold) {
  // The keys are passed to --check as an argument and sent to the real run as input.
  struct KeysCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::string keys;
  };
  std::map<std::string, std::string> examples;
  for (const char* f : {"CUSTOMER.TXT", "PRODUCTS.TXT", "INVOICES.TXT", "CUSTOMER.DBF", "PRODUCTS.DBF", "INVOICES.DBF"})
    examples[f] = read_file(fs::path(KESTRAND_SOURCE_DIR) / "examples" / f);
  // Only PRODUCTS files are given, so key 1 meets a missing CUSTOMER export, either first or after
  // a PRODUCTS conversion.
  const std::string products_only_keys[] = {"12", "21"};
  // In the Escape case the literal is split so that the key after Escape is not taken as part of
  // its hex escape.
  std::vector<KeysCase> cases = {
      {"the examples, every key", examples, "123\x1b"},
      {"the same table twice", {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products_header(3)}}, "22"},
      {"a table the first conversion creates", {{"INVOICES.TXT", read_file(fs::path(KESTRAND_SOURCE_DIR) / "examples" / "INVOICES.TXT")}}, "33\x1b"},
      {"a bell, then a missing export under its trap",
       {{"PRODUCTS.TXT", products_export(2) + "\r\n"}, {"PRODUCTS.DBF", products_header(0)}}, "2322"},
      {"Escape ends the run before the keys after it", {{"PRODUCTS.TXT", products_export(1)}}, "2\x1b" "1"},
  };
  for (const std::string& keys : products_only_keys) {
    cases.push_back({"a missing export first or after a conversion",
                     {{"PRODUCTS.TXT", products_export(2)}, {"PRODUCTS.DBF", products_header(0)}}, keys});
  }
  for (const KeysCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", keys " + c.keys);
    // Separate copies, so the real run cannot alter what the dry run saw.
    TempDir told_dir;
    TempDir run_dir;
    for (const auto& [name, bytes] : c.files) {
      write_file(told_dir / name, bytes);
      write_file(run_dir / name, bytes);
    }
    const auto before = snapshot(told_dir.path());
    testing::RunOptions check_options;
    check_options.args = {"--check", c.keys};
    const RunResult check = run_program(told_dir.path(), "", check_options);
    EXPECT_EQ(check.err, "");
    EXPECT_TRUE(snapshot(told_dir.path()) == before) << "the dry run changed a file";
    const RunResult real = run_program(run_dir.path(), c.keys);
    const std::string report = unwrapped(check.out);

    // Only zero against non-zero is compared; the statuses themselves may differ.
    EXPECT_EQ(check.exit_code == 0, real.exit_code == 0) << check.out << "\nreal exit " << real.exit_code;
    // Status 1 is left to the real run's fatal end, which the report tells in words, checked on
    // the next line.
    EXPECT_NE(check.exit_code, 1) << check.out;
    EXPECT_EQ(report.find("would end with the fatal report") != std::string::npos, real.exit_code == 1) << check.out;
    // A bell told for each bell sounded.
    std::size_t bells_told = 0;
    for (const char* said : {"ends early, with the bell", "and the bell sounds"}) {
      // Both phrasings are counted, each occurrence once, since the search resumes one byte
      // further on.
      for (std::size_t at = report.find(said); at != std::string::npos; at = report.find(said, at + 1)) ++bells_told;
    }
    EXPECT_EQ(bells_told, static_cast<std::size_t>(std::count(real.out.begin(), real.out.end(), '\a'))) << check.out;
    // The last count told for each table is the count it holds.
    for (const Table& t : kTables) {
      // In this report form each conversion's section begins with " > " and its name.
      const std::string head = std::string(" > ") + t.name + ": ";
      std::string last_count;
      for (std::size_t at = report.find(head); at != std::string::npos; at = report.find(head, at + 1)) {
        // The section runs to the next " > "; for the last section there is none, and `substr`
        // takes the rest.
        const std::string section = report.substr(at, report.find(" > ", at + head.size()) - at);
        std::smatch m;
        // Within one section "goes from" is tried first. Across sections the last one wins: "from
        // 3 to 5" and then "from 5 to 7" leaves "7".
        if (std::regex_search(section, m, std::regex("count goes from \\d+ to (\\d+)")) ||
            std::regex_search(section, m, std::regex("count stays (\\d+)"))) {
          last_count = m[1];
        }
      }
      // Tables whose sections tell no count are not checked.
      if (last_count.empty()) continue;
      // An ASSERT here ends the whole test, not just this case.
      ASSERT_TRUE(fs::is_regular_file(run_dir / t.table_file)) << t.name;
      EXPECT_EQ(std::to_string(stored_count(read_file(run_dir / t.table_file))), last_count) << t.name << "\n" << check.out;
    }
  }
}

}  // namespace
}  // namespace kestrand
