// The text field reader: the field syntax over in-memory bytes, and the text
// exports as open files (opening, lookup, refusals, end test, reads, close).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors/error.h"
#include "files/open_files.h"
#include "tests/fuzz/reference_reader.h"
#include "tests/test_support.h"
#include "textin/field_reader.h"
#include "tests/memory_source.h"
#include "textin/text_reader.h"

namespace kestrand {
namespace {

using namespace std::string_literals;
using testing::error_of;

// ---------------------------------------------------------------------------
// Field syntax over in-memory bytes.

// One operation and what it must give: an end test's answer, a field's
// value, or an error number.
struct Step {
  // EndTest steps are compared by at_end alone; Read steps are compared by error when it is
  // nonzero and by value otherwise, which is the rendering describe gives them.
  enum Kind { EndTest, Read } kind;
  bool at_end = false;
  std::string value;
  // Zero means the read must succeed with value; any other number is the error the read must
  // raise, and value is then ignored.
  int error = 0;
};
// Each builder fills only the fields its kind is compared on and leaves the rest at the same
// defaults run_steps gives got.
Step at_end() { return {Step::EndTest, true, {}, 0}; }
Step not_end() { return {Step::EndTest, false, {}, 0}; }
Step field(std::string value) { return {Step::Read, false, std::move(value), 0}; }
Step fails(int error) { return {Step::Read, false, {}, error}; }

// A named input with the operations to run in order against one fresh reader over it.
struct SyntaxCase {
  const char* name;
  std::string input;
  std::vector<Step> steps;
};

// Renders a step as text so that a mismatch prints both sides readably; for example, a read
// wanting error 62 that yields field x shows as "error 62" against "field [x]".
std::string describe(const Step& s) {
  if (s.kind == Step::EndTest) return s.at_end ? "at end" : "not at end";
  if (s.error != 0) return "error " + std::to_string(s.error);
  return "field [" + s.value + "]";
}

// Runs the steps, every one of them, and reports each mismatch.
void run_steps(const SyntaxCase& c, std::size_t block_limit) {
  // The block limit caps the bytes the source hands over per refill, so the same case is read with
  // refills falling at different offsets.
  MemorySource source(c.input, block_limit);
  FieldReader reader(source);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& want = c.steps[i];
    // The kind is copied from the wanted step so describe renders both sides the same way; if the
    // call throws, value stays empty and only error is set.
    Step got{want.kind, false, {}, 0};
    try {
      if (want.kind == Step::EndTest) {
        got.at_end = reader.at_end();
      } else {
        got.value = read_field(reader);
      }
    } catch (const Error& e) {
      got.error = e.number();
    }
    EXPECT_EQ(describe(got), describe(want))
        << c.name << ", step " << i << ", blocks of " << block_limit;
  }
}

// The table is built once, on the first call, and is shared by every block size the syntax test
// runs.
const std::vector<SyntaxCase>& syntax_cases() {
  static const std::vector<SyntaxCase> cases = {
      {"empty export", "", {at_end(), fails(62), at_end()}},
      {"end-of-file mark first", "\x1A" "abc\r\n", {at_end(), fails(62), at_end()}},
      {"fields on one line", "ab,cd,ef\r\n", {not_end(), field("ab"), field("cd"), field("ef"), at_end()}},
      {"fields on lines of their own", "ab\r\ncd\r\nef\r\n", {field("ab"), field("cd"), field("ef"), at_end()}},
      {"record over lines, several per line", "a,b\r\nc,d,e\r\n",
       {field("a"), field("b"), field("c"), field("d"), field("e"), at_end()}},
      {"comma before line end", "a,\r\nb\r\n", {field("a"), field(""), field("b"), at_end()}},
      {"empty fields between commas", "a,,b, ,c", {field("a"), field(""), field("b"), field(""), field("c"), at_end()}},
      {"empty line", "\r\n", {not_end(), field(""), at_end()}},
      {"line of blanks", "    \r\nx", {field(""), field("x"), at_end()}},
      {"leading blanks and tabs go, trailing blanks go, trailing tab stays", "  \t a b \t  ,\t\tc\r\n",
       {field("a b \t"), field("c"), at_end()}},
      {"end test changes nothing", "a,b", {not_end(), not_end(), field("a"), not_end(), field("b"), at_end(), at_end()}},

      // Quoted fields and what follows their closing quote.
      {"quoted field keeps commas, blanks, tabs and line ends", "\" a,\tb\r\nc \n\",d\r\n",
       {field(" a,\tb\r\nc \n"), field("d"), at_end()}},
      {"doubled quote makes two fields", "\"ab\"\"cd\"\r\n", {field("ab"), field("cd"), at_end()}},
      {"bytes after closing quote begin the next field", "\"ab\"cd,e\r\n", {field("ab"), field("cd"), field("e"), at_end()}},
      {"blanks before the comma after a quote are skipped", "\"ab\"   ,c", {field("ab"), field("c"), at_end()}},
      {"tab after closing quote gives an extra empty field", "\"ab\"\t,c", {field("ab"), field(""), field("c"), at_end()}},
      {"two quotes are an empty field", "\"\",x", {field(""), field("x"), at_end()}},
      {"unterminated quote runs to the end", "\"abc\r\ndef", {field("abc\r\ndef"), at_end(), fails(62)}},
      {"quote inside an unquoted field is kept", "ab\"cd,e\"", {field("ab\"cd"), field("e\""), at_end()}},
      {"tab then quote: value is up to the next quote, field ends at the comma", "\t\"a,b\" c,d",
       {field("a"), field("b\" c"), field("d"), at_end()}},
      {"LF then quote: quote rule applies after the LF", "\n\"x\"y,z", {field("x"), field("z"), at_end()}},

      // Line ends.
      {"LF alone does not end a field", "ab\ncd\r\n", {field("abcd"), at_end()}},
      {"LF run and one CR after it are dropped", "a\n\n\n\rb\n\r\rc", {field("ab"), field("c"), at_end()}},
      {"CR alone ends a field", "a\rb", {field("a"), field("b"), at_end()}},
      {"CR CR LF gives one more empty field", "a\r\r\n", {field("a"), not_end(), field(""), at_end()}},
      {"CR LF then end-of-file mark", "a\r\n\x1A", {field("a"), at_end()}},
      {"last field with no line end", "a,bc", {field("a"), not_end(), field("bc"), at_end(), fails(62)}},
      {"one empty line after the last record", "a\r\n\r\n", {field("a"), not_end(), field(""), at_end(), fails(62)}},
      {"blanks after the last line end", "a\r\n   ", {field("a"), not_end(), fails(62), at_end(), fails(62)}},
      {"quoted last field then LF alone", "\"a\"\n", {field("a"), not_end(), field(""), at_end(), fails(62)}},
      {"quoted field, blanks, CR LF", "\"a\"  \r\nb", {field("a"), field("b"), at_end()}},

      // End-of-file mark, NUL and high bytes.
      {"end-of-file mark inside a quoted field", "\"ab\x1A" "cd\",e\r\n", {field("ab"), at_end(), fails(62)}},
      {"end-of-file mark inside an unquoted field", "ab\x1A" "cd,e", {field("ab"), at_end()}},
      {"nothing after the mark, even after the end test", "a,\x1A,b", {field("a"), at_end(), fails(62), at_end()}},
      {"high bytes and case unchanged", "\x80\xE9x\xFF,Ab\r\n", {field("\x80\xE9x\xFF"), field("Ab"), at_end()}},
      {"NUL dropped in unquoted and quoted fields", "a\0b,\"c\0d\"\r\n"s, {field("ab"), field("cd"), at_end()}},
      {"NUL begins an unquoted field, then the quote rule", "\0\"q\0r\",s"s, {field("qr"), field("s"), at_end()}},
      {"NUL after a closing quote begins the next field", "\"a\"\0b"s, {field("a"), field("b"), at_end()}},
      {"NUL only", "\0\0"s, {not_end(), field(""), at_end()}},
  };
  return cases;
}

TEST(FieldSyntax, ByteSequencesGiveTheirFieldsEndTestsAndErrors) {
  // Block sizes change where the buffer refills, never what is read.
  for (const std::size_t block : {std::size_t{512}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    // Each case gets a new source and reader for each block size, so nothing carries over between
    // runs or cases.
    for (const SyntaxCase& c : syntax_cases()) run_steps(c, block);
  }
}

TEST(FieldSyntax, FieldsLongerThanTheWorkAreaAndBlockAreWhole) {
  // A 300-byte field placed across the first block boundary, quoted and not.
  const std::string long_field(300, 'q');
  // With 400 head bytes and a comma, the unquoted long field occupies offsets 401 to 700, so it
  // straddles the refill at offset 512 of the 512-byte blocks.
  const std::string head(400, 'h');
  run_steps({"300-byte fields", head + "," + long_field + ",\"" + long_field + "\"\r\n",
             {field(head), field(long_field), field(long_field), at_end()}},
            512);
}

TEST(FieldSyntax, RawTextLimitIs32766Bytes) {
  // Exactly kMaxRawLength bytes is the longest raw text accepted; passes is one byte longer.
  const std::string fits(FieldReader::kMaxRawLength, 'x');
  const std::string passes(FieldReader::kMaxRawLength + 1, 'x');
  // The opening quote counts toward the raw text.
  const std::string quoted_fits = "\"" + std::string(FieldReader::kMaxRawLength - 1, 'y') + "\"";
  // The opening quote plus kMaxRawLength bytes is one byte over the limit, since the quote counts.
  const std::string quoted_passes = "\"" + std::string(FieldReader::kMaxRawLength, 'y') + "\"";
  // Dropped NUL bytes and the blanks skipped at the start are no raw text.
  const std::string with_nuls = "   " + std::string(100, '\0') + fits;

  // Reading "a" afterwards shows that the long field ended at its comma and consumed nothing
  // beyond it.
  run_steps({"fits", fits + ",a", {field(fits), field("a"), at_end()}}, 512);
  // The expected value drops the two quotes, and no end test follows.
  run_steps({"quoted fits", quoted_fits + ",a", {field(quoted_fits.substr(1, quoted_fits.size() - 2)), field("a")}}, 512);
  // Three blanks and 100 NUL bytes come before the kMaxRawLength bytes, yet the field is still
  // accepted, because none of them count.
  run_steps({"with NULs", with_nuls + "\r\n", {field(fits), at_end()}}, 512);
  // Reading stops just after the byte that passes the limit; the next read
  // starts there.
  run_steps({"passes", passes + ",a", {fails(5), field(""), field("a"), at_end()}}, 512);
  // After the stop, the next read begins at zzz, so it yields zzz instead of the empty field that
  // the bare comma gives in the case above.
  run_steps({"passes by far", passes + "zzz,a", {fails(5), field("zzz"), field("a"), at_end()}}, 512);
  // Here the closing quote is the next byte, and opens a field of its own.
  run_steps({"quoted passes", quoted_passes + ",a", {fails(5), field(",a"), at_end()}}, 7);
}

TEST(FieldSyntax, ReadFailureAbandonsTheOperationWhereReadingStopped) {
  // These 512 bytes fill the first block exactly and end in a comma, so the first field ends
  // inside block 0 and any further byte needs block 1.
  const std::string first_block = std::string(511, 'x') + ",";
  {
    // An end test that meets the failure consumes nothing.
    MemorySource source(first_block + "y", 512);
    // The source's read with index 1 fails once; the later steps show that the retry succeeds.
    source.fail_read(1, err::kDeviceIoError);
    FieldReader reader(source);
    EXPECT_EQ(read_field(reader), std::string(511, 'x'));
    try {
      reader.at_end();
      ADD_FAILURE() << "end test read past a failing block";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDeviceIoError);
      // The error carries the site of the operation that met it, here the end test.
      EXPECT_EQ(e.site(), site::kEndTest);
    }
    // The retried refill now succeeds, so the end test sees y and is not at the end.
    EXPECT_FALSE(reader.at_end());
    EXPECT_EQ(read_field(reader), "y");
    EXPECT_TRUE(reader.at_end());
  }
  {
    // A field read that meets it keeps the bytes already taken consumed.
    MemorySource source(std::string(512, 'a') + "b,c", 512);
    source.fail_read(1, err::kDiskNotReady);
    FieldReader reader(source);
    try {
      read_field(reader);
      ADD_FAILURE() << "field read past a failing block";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDiskNotReady);
      EXPECT_EQ(e.site(), site::kReadField);
    }
    // The 512 bytes already taken stay consumed, so the next read starts at b.
    EXPECT_EQ(reader.position(), 512u);
    EXPECT_EQ(read_field(reader), "b");
    EXPECT_EQ(read_field(reader), "c");
  }
}

// The reader against the literal model of the syntax, on random byte strings
// dense in the bytes that matter, with random block sizes and a failing read.
TEST(FieldSyntax, AgreesWithTheLiteralModelOnRandomBytes) {
  // Blank, CR, quote and comma appear twice each, so they are drawn more often than the other
  // bytes.
  static constexpr char kAlphabet[] = {' ', ' ', '\t', '\n', '\r', '\r', '"', '"', ',', ',', '\0', '\x1A',
                                       'a', 'b', 'Z', '\xE9', '\xFF'};
  std::mt19937 random(20261212);
  for (int round = 0; round < 3000; ++round) {
    // Every tenth round gives up to 1499 bytes; the others give up to 59.
    const std::size_t length = random() % (round % 10 == 0 ? 1500 : 60);
    std::string input;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly letters, so fields have runs; sometimes the end-of-file mark
      // is left out of the alphabet so the whole string is read.
      const std::size_t pick = random() % 40;
      const bool no_mark = round % 3 != 0;
      // Picks 0 to 16 index the 17-byte alphabet; the rest give letters c to v, for example pick
      // 25 gives c plus 5, which is h.
      char c = pick < sizeof kAlphabet ? kAlphabet[pick] : static_cast<char>('c' + pick % 20);
      // In two rounds out of three, the end-of-file mark becomes m.
      if (no_mark && c == '\x1A') c = 'm';
      input.push_back(c);
    }
    // Every fourth round uses 512-byte blocks; the others use 1 to 40 bytes.
    const std::size_t block = round % 4 == 0 ? 512 : 1 + random() % 40;
    const bool failing = round % 5 == 0;
    // The failing index is drawn in every round, failing or not, and runs from 0 to 7.
    const std::size_t fail_at = random() % 8;

    MemorySource source(input, block);
    if (failing) source.fail_read(fail_at, err::kDeviceIoError);
    FieldReader reader(source);
    // The model gets the same block size and failing read; an error of 0 tells it no read fails.
    reference::Reader model(input, block, fail_at, failing ? err::kDeviceIoError : 0);

    for (std::size_t op = 0; op <= 2 * input.size() + 4; ++op) {
      reference::Outcome got;
      // End tests come on every third operation, and their answer becomes "T" or "F" so that both
      // kinds compare as one Outcome.
      const bool end_test = op % 3 == 0;
      try {
        got.value = end_test ? (reader.at_end() ? "T" : "F") : read_field(reader);
      } catch (const Error& e) {
        got = {e.number(), {}};
      }
      const reference::Outcome want = end_test ? model.end_test() : model.read_field();
      ASSERT_EQ(got, want) << "round " << round << ", operation " << op << ", blocks of " << block;
      // Positions must match after every operation, including those that raised an error.
      ASSERT_EQ(reader.position(), model.position()) << "round " << round << ", operation " << op;
      // The round ends at the first field read that reports input past the end of the file.
      if (!end_test && got.error == err::kInputPastEndOfFile) break;
    }
  }
}

// ---------------------------------------------------------------------------
// Text exports as open files.

// Every test runs in a fresh directory of its own, readable by everyone (an
// unprivileged child process works there too).
class TextExportFiles : public ::testing::Test {
 protected:
  // Closes whatever the test left open, so its handles do not stay open in the process after it.
  void TearDown() override { files_.close_all_quietly(); }

  static void write(const std::string& name, const std::string& bytes) { testing::write_file(name, bytes); }

  // Gives the error number that opening name under number raises at the open-for-reading site.
  int open_error(const std::string& name, int number) {
    return error_of([&] { open_for_reading(files_, name, number); }, site::kOpenForReading);
  }

  // dir_ is declared before files_, so files_ is destroyed first, while the directory still
  // exists.
  testing::WorkingDir dir_;
  OpenFiles files_;
};

TEST_F(TextExportFiles, ReadsAnExportFieldByFieldAndCloses) {
  const std::string long_field(300, 'L');
  // The x1A byte ends the export, so garbage is never read; the blanks around x are trimmed.
  write("CUSTOMER.TXT", "\"ACME, Inc.\",12, x \r\n" + long_field + "\r\n\x1A" "garbage");
  open_for_reading(files_, "CUSTOMER.TXT", 1);
  // export_reader is passed the site of the operation, and its errors are reported at that site.
  EXPECT_FALSE(export_reader(files_, 1, site::kEndTest).at_end());
  EXPECT_EQ(read_field(export_reader(files_, 1, site::kReadField)), "ACME, Inc.");
  EXPECT_EQ(read_field(export_reader(files_, 1, site::kReadField)), "12");
  EXPECT_EQ(read_field(export_reader(files_, 1, site::kReadField)), "x");
  EXPECT_EQ(read_field(export_reader(files_, 1, site::kReadField)), long_field);
  EXPECT_TRUE(export_reader(files_, 1, site::kEndTest).at_end());
  EXPECT_EQ(error_of([&] { read_field(export_reader(files_, 1, site::kReadField)); }, site::kReadField), err::kInputPastEndOfFile);
  // The file is still open after the error, and at its end.
  EXPECT_TRUE(export_reader(files_, 1, site::kEndTest).at_end());

  files_.close_all_or_raise();
  // A closed number is no longer found, so the end test on it below is refused as a bad file
  // number.
  EXPECT_EQ(files_.find(1), nullptr);
  EXPECT_EQ(error_of([&] { export_reader(files_, 1, site::kEndTest).at_end(); }, site::kEndTest), err::kBadFileNameOrNumber);
  open_for_reading(files_, "CUSTOMER.TXT", 1);  // the number is free again
  EXPECT_EQ(read_field(export_reader(files_, 1, site::kReadField)), "ACME, Inc.");
}

TEST_F(TextExportFiles, ReopeningAnOpenNumberKeepsItsPosition) {
  write("PRODUCTS.TXT", "a,b,c\r\n");
  write("OTHER.TXT", "z\r\n");
  open_for_reading(files_, "PRODUCTS.TXT", 1);
  EXPECT_EQ(read_field(export_reader(files_, 1, site::kReadField)), "a");
  EXPECT_EQ(open_error("OTHER.TXT", 1), err::kFileAlreadyOpen);
  EXPECT_EQ(open_error("MISSING.TXT", 1), err::kFileAlreadyOpen);  // before the file system is asked
  EXPECT_EQ(read_field(export_reader(files_, 1, site::kReadField)), "b");
  // The same export under a second number has a position of its own.
  open_for_reading(files_, "PRODUCTS.TXT", 3);
  EXPECT_EQ(read_field(export_reader(files_, 3, site::kReadField)), "a");
  // Number 1 carries on at c, unaffected by the read through number 3.
  EXPECT_EQ(read_field(export_reader(files_, 1, site::kReadField)), "c");
}

TEST_F(TextExportFiles, UpperCaseNamesFindOtherCases) {
  write("customer.txt", "lower\r\n");
  // No file has this exact name, so the only other-case match is taken.
  open_for_reading(files_, "CUSTOMER.TXT", 1);
  EXPECT_EQ(read_field(export_reader(files_, 1, site::kReadField)), "lower");

  // The exact name wins over other cases.
  write("PRODUCTS.TXT", "exact\r\n");
  write("Products.txt", "mixed\r\n");
  open_for_reading(files_, "PRODUCTS.TXT", 2);
  EXPECT_EQ(read_field(export_reader(files_, 2, site::kReadField)), "exact");

  // Two other-case matches and no exact one: none is chosen.
  write("invoices.txt", "one\r\n");
  write("Invoices.TXT", "two\r\n");
  // With two other-case matches and no exact one, the open reports the file as not found.
  EXPECT_EQ(open_error("INVOICES.TXT", 3), err::kFileNotFound);
}

TEST_F(TextExportFiles, OpenChecksComeInTheirOrder) {
  write("CUSTOMER.TXT", "a\r\n");
  // A directory carrying an export's name, so the open reaches the file system and is refused
  // there.
  std::filesystem::create_directory("SUBDIR.TXT");
  // Holding number 9 open gives the number-in-use case something to clash with.
  open_for_reading(files_, "CUSTOMER.TXT", 9);

  struct Case {
    const char* why;
    std::string name;
    int number;
    int error;
  };
  // Where a case has two faults, the error expected is the one from the check that comes first;
  // for example, CUST*.TXT under number 0 gives kBadFileName and not the number error.
  const std::vector<Case> cases = {
      {"empty name", "", 0, err::kBadFileNameOrNumber},
      {"wildcard before a bad number", "CUST*.TXT", 0, err::kBadFileName},
      {"NUL in the name", "CUSTOMER.TXT\0X"s, 1, err::kBadFileName},
      {"number 0", "CUSTOMER.TXT", 0, err::kBadFileNameOrNumber},
      {"number 256", "CUSTOMER.TXT", 256, err::kBadFileNameOrNumber},
      {"number out of range before a missing file", "MISSING.TXT", -1, err::kBadFileNameOrNumber},
      {"number in use", "CUSTOMER.TXT", 9, err::kFileAlreadyOpen},
      {"missing file", "MISSING.TXT", 1, err::kFileNotFound},
      {"missing directory", "NODIR/CUSTOMER.TXT", 1, err::kPathNotFound},
      {"a file where a directory should be", "CUSTOMER.TXT/X.TXT", 1, err::kPathNotFound},
      {"directory under the name", "SUBDIR.TXT", 1, err::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_error(c.name, c.number), c.error) << c.why;
    // A refused open under number 1 must not leave anything installed there.
    if (c.number == 1) {
      EXPECT_EQ(files_.find(1), nullptr) << c.why << ": the number stays free";
    }
  }
  // Number 9 still reads after all the refused opens.
  EXPECT_EQ(read_field(export_reader(files_, 9, site::kReadField)), "a");
}

TEST_F(TextExportFiles, ReadingNeedsAnExportUnderTheNumber) {
  // Number 2 holds an open file of another kind, so reading it is refused with kBadFileMode.
  files_.install(2, std::make_unique<testing::TableStandIn>());
  // 0 and 256 are outside the accepted numbers; 1 is inside them but has nothing open under it.
  for (const int number : {0, 1, 256}) {
    EXPECT_EQ(error_of([&] { export_reader(files_, number, site::kEndTest).at_end(); }, site::kEndTest), err::kBadFileNameOrNumber);
    EXPECT_EQ(error_of([&] { read_field(export_reader(files_, number, site::kReadField)); }, site::kReadField), err::kBadFileNameOrNumber);
  }
  EXPECT_EQ(error_of([&] { export_reader(files_, 2, site::kEndTest).at_end(); }, site::kEndTest), err::kBadFileMode);
  EXPECT_EQ(error_of([&] { read_field(export_reader(files_, 2, site::kReadField)); }, site::kReadField), err::kBadFileMode);
}

TEST_F(TextExportFiles, UnreadableExportIsRefusedWithAccessError) {
  write("SECRET.TXT", "hidden\r\n");
  // Mode 0 takes away every permission bit from the export.
  ASSERT_EQ(::chmod("SECRET.TXT", 0), 0);
  // Unprivileged, the open itself is refused with the access error.
  if (::geteuid() != 0) {
    EXPECT_EQ(open_error("SECRET.TXT", 1), err::kPathFileAccessError);
    return;
  }
  // Root reads everything: try as the unprivileged user in a child process.
  EXPECT_CHILD_PASSED(testing::in_child([] {
    // A nonempty reason for failing to drop privileges is returned as the child's result.
    if (std::string why = testing::become_unprivileged(); !why.empty()) return why;
    testing::Checks c;
    OpenFiles files;
    c.expect_error([&] { open_for_reading(files, "SECRET.TXT", 1); }, err::kPathFileAccessError,
                   "open an unreadable export");
    // The child's result is the text of the failed checks.
    return c.failures;
  }));
}

TEST_F(TextExportFiles, DeviceFaultDuringAReadIsAnIoError) {
  // Reading this process's memory at offset 0 (never mapped) fails with EIO.
  const int probe = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
  ::close(probe);
  // The absolute path is opened as given.
  open_for_reading(files_, "/proc/self/mem", 1);
  EXPECT_EQ(error_of([&] { export_reader(files_, 1, site::kEndTest).at_end(); }, site::kEndTest), err::kDeviceIoError);
  EXPECT_EQ(error_of([&] { read_field(export_reader(files_, 1, site::kReadField)); }, site::kReadField), err::kDeviceIoError);
  // The number stays open after both errors.
  EXPECT_NE(files_.find(1), nullptr);  // still open where reading stopped
}

TEST_F(TextExportFiles, CloseReleasesTheHandle) {
  write("CUSTOMER.TXT", "a\r\n");
  const long before = testing::open_handles();
  open_for_reading(files_, "CUSTOMER.TXT", 1);
  // The same export is opened under 1 and under 255, the two ends of the accepted numbers.
  open_for_reading(files_, "CUSTOMER.TXT", 255);
  // Each open holds its own handle, even on the same file.
  EXPECT_EQ(testing::open_handles(), before + 2);
  files_.close_all_or_raise();
  EXPECT_EQ(testing::open_handles(), before);
  // A second close with nothing open must not raise.
  files_.close_all_or_raise();  // nothing open: nothing happens
}

}  // namespace
}  // namespace kestrand
