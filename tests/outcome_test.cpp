// The outcome told is the outcome stored, against the built program: a
// table renamed over or removed while a conversion runs, a flush or a close
// that fails after the count was written, a lock request that fails, a
// header that cannot be written, and a table created from nothing that
// dBASE readers open. Each case checks the table's bytes, the screen's
// bytes, the exit status and the line on standard error (none when nothing
// failed).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;
using testing::kBell;
using testing::kMenu;
using testing::kProductsHeader;
using testing::products_export;
using testing::products_header;
using testing::products_record;
using testing::read_file;
using testing::stored_count;
using testing::write_file;
using testing::locked;
using testing::poll_until;
using testing::strace_works;

const std::string kConverted = "PRODUCTS FILE CONVERTED\r\n";




void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

struct Case {
  const char* name;
  std::string table;  // PRODUCTS.DBF before the run; none when empty
  int records;        // in the export
  // Under strace, on the calls that touch PRODUCTS.DBF; none when empty.
  std::string inject;
  // Done while the conversion holds the table, in its record loop (the
  // export is then a FIFO fed in two parts); none when empty.
  std::function<void(const fs::path&)> meanwhile;
  std::function<void()> before_exec;
  std::string out;
  int exit_code;
  std::string err;
  // PRODUCTS.DBF afterwards ("" for none at all), and the file the records
  // went to when another one took its name (ORIGINAL.DBF, a hard link).
  std::function<std::string()> table_after;
  std::function<std::string()> original_after;
};

std::string records(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += products_record(i);
  return out;
}

const std::string kOther = products_header(7) + std::string(7 * 83, 'x');

std::vector<Case> cases() {
  const std::string empty = products_header(0);
  return {
      {"another file renamed over the table", empty, 3, "",
       [](const fs::path& dir) {
         write_file(dir / "NEW.DBF", kOther);
         fs::rename(dir / "NEW.DBF", dir / "PRODUCTS.DBF");
       },
       {}, kMenu + kBell + kMenu, 3,
       "kestrand: PRODUCTS: PRODUCTS.DBF: is another file now (renamed over or replaced during the conversion) "
       "(error 75 \"Path/File access error\" at step 600); the count was not stored: the 3 records written went "
       "to the file that had this name before, whose count stays 0\n",
       [] { return kOther; }, [empty] { return empty + records(3); }},
      {"the table removed", empty, 3, "", [](const fs::path& dir) { fs::remove(dir / "PRODUCTS.DBF"); }, {},
       kMenu + kBell + kMenu, 3,
       "kestrand: PRODUCTS: PRODUCTS.DBF: was removed during the conversion: No such file or directory (error 53 "
       "\"File not found\" at step 600); the count was not stored: the 3 records written went to the file that "
       "had this name before, whose count stays 0\n",
       [] { return std::string(); }, [empty] { return empty + records(3); }},
      {"the flush after the count fails", empty, 2, "fdatasync:error=EIO:when=2", {}, {}, kMenu + kBell + kMenu, 3,
       "kestrand: PRODUCTS: PRODUCTS.DBF: cannot flush the count to disk: Input/output error (error 57 \"Device "
       "I/O error\" at step 610); count stays 0; the 2 records written are not counted, and the next conversion "
       "writes over them\n",
       [empty] { return empty + records(2); }, {}},
      {"the count write fails", empty, 1, "pwrite64:error=EIO:when=2", {}, {}, kMenu + kBell + kMenu, 3,
       "kestrand: PRODUCTS: PRODUCTS.DBF: cannot store the count: Input/output error (error 57 \"Device I/O "
       "error\" at step 610); count stays 0; the record written is not counted, and the next conversion writes "
       "over it\n",
       [empty] { return empty + records(1); }, {}},
      {"the close after the count fails", empty, 2, "close:error=EIO:when=2", {}, {}, kMenu + kConverted + kMenu, 0,
       "kestrand: warning: PRODUCTS: PRODUCTS.DBF: cannot close after the count was stored: Input/output error "
       "(error 57 \"Device I/O error\" at step 620); converted, count is 2\n",
       [] { return products_header(2) + records(2); }, {}},
      {"no lock service (ENOLCK)", empty, 2, "fcntl:error=ENOLCK:when=2", {}, {},
       kMenu + "\r\nPermission denied in line 515 of module KESTRAND at address 0003:0080\r\n", 1,
       "kestrand: PRODUCTS: PRODUCTS.DBF: cannot be locked (locking is not available here): No locks available (error "
       "70 \"Permission denied\" at step 515); nothing stored\n",
       [empty] { return empty; }, {}},
      {"locks not taken (EINVAL)", empty, 2, "fcntl:error=EINVAL:when=2", {}, {},
       kMenu + "\r\nPermission denied in line 515 of module KESTRAND at address 0003:0080\r\n", 1,
       "kestrand: PRODUCTS: PRODUCTS.DBF: cannot be locked (locking is not available here): Invalid argument (error 70 "
       "\"Permission denied\" at step 515); nothing stored\n",
       [empty] { return empty; }, {}},
      {"no room for the header of a new table", "", 2, "pwrite64:error=ENOSPC:when=1", {}, {},
       kMenu + "\r\nDisk full in line 515 of module KESTRAND at address 0003:0070\r\n", 1,
       "kestrand: PRODUCTS: PRODUCTS.DBF: cannot write the header of the new table (the file is removed again): "
       "No space left on device (error 61 \"Disk full\" at step 515); nothing stored\n",
       [] { return std::string(); }, {}},
  };
}

TEST(Outcome, WhatIsToldIsWhatIsStored) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    if (!c.inject.empty() && !strace_works()) {
      ADD_FAILURE() << "strace is missing or may not trace here";
      continue;
    }
    TempDir dir;
    if (!c.table.empty()) {
      write_file(dir / "PRODUCTS.DBF", c.table);
      fs::create_hard_link(dir / "PRODUCTS.DBF", dir / "ORIGINAL.DBF");
    }
    testing::RunOptions options;
    options.before_exec = c.before_exec;
    if (!c.inject.empty()) {
      options = testing::under_strace({"-o", "/dev/null", "-P", (dir / "PRODUCTS.DBF").string(), "-e",
                                       "inject=" + c.inject});
    }
    RunResult r;
    if (c.meanwhile) {
      // The export is a FIFO: the conversion reads the first records, and
      // waits in its record loop, table locked, for the rest.
      ASSERT_EQ(::mkfifo((dir / "PRODUCTS.TXT").c_str(), 0644), 0);
      const auto run = testing::start_program(dir.path(), "2\x1b", options);
      const int feed = ::open((dir / "PRODUCTS.TXT").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(feed, 0);
      const std::string all = products_export(c.records);
      const std::size_t half = all.find("\r\n") + 2;
      write_all(feed, all.substr(0, half));
      EXPECT_TRUE(poll_until([&] { return locked(dir / "PRODUCTS.DBF"); }));
      c.meanwhile(dir.path());
      write_all(feed, all.substr(half));
      ::close(feed);
      r = testing::finish_program(run);
    } else {
      write_file(dir / "PRODUCTS.TXT", products_export(c.records));
      r = testing::run_program(dir.path(), "2\x1b", options);
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    const std::string after = c.table_after();
    if (after.empty()) {
      EXPECT_FALSE(fs::exists(dir / "PRODUCTS.DBF"));
    } else {
      EXPECT_TRUE(read_file(dir / "PRODUCTS.DBF") == after) << "PRODUCTS.DBF is not as expected";
    }
    if (c.original_after) {
      EXPECT_TRUE(read_file(dir / "ORIGINAL.DBF") == c.original_after()) << "ORIGINAL.DBF is not as expected";
    }
  }
}

// What is no table is refused at the open step and left as it was: a
// device or a FIFO under a table's name, a device under an export's name
// (read, /dev/zero would never end), a header whose descriptors do not end
// where its length says, a table without a byte that may not be read; and
// a header that cannot be written whole into a table without a byte is
// taken back: the file created is removed, the one found is cut back to no
// byte, and the line says which.
TEST(Outcome, WhatIsNoTableIsRefusedAndLeftAsItWas) {
  struct Refusal {
    const char* name;
    const char* key;
    std::function<void(const fs::path&)> setup;
    std::string report;  // the fatal report's line
    std::string says;    // standard error holds this
    const char* table;   // the table left as it was
    std::string table_after;  // its bytes; nothing when it is to be missing
    bool missing_after = false;
    bool unprivileged = false;
    rlim_t file_size_limit = 0;
  };
  std::string torn = products_header(2) + records(2);
  torn[kProductsHeader - 1] = 'h';
  const auto link_to = [](const char* target, const char* name) {
    return [target, name](const fs::path& dir) { fs::create_symlink(target, dir / name); };
  };
  const auto exports = [](const fs::path& dir) {
    write_file(dir / "PRODUCTS.TXT", products_export(2));
    write_file(dir / "INVOICES.TXT", "I1\r\n");
  };
  const std::vector<Refusal> refusals = {
      {"/dev/null as the table", "2", link_to("/dev/null", "PRODUCTS.DBF"),
       "Path/File access error in line 515 of module KESTRAND at address 0003:0010",
       "PRODUCTS.DBF: is not a table file (a character device) (error 75", nullptr, ""},
      {"/dev/full as the table", "2", link_to("/dev/full", "PRODUCTS.DBF"),
       "Path/File access error in line 515 of module KESTRAND at address 0003:0010",
       "PRODUCTS.DBF: is not a table file (a character device) (error 75", nullptr, ""},
      {"a FIFO as the table", "2", [](const fs::path& dir) { ::mkfifo((dir / "PRODUCTS.DBF").c_str(), 0600); },
       "Path/File access error in line 515 of module KESTRAND at address 0003:0010",
       "PRODUCTS.DBF: is not a table file (a FIFO) (error 75", nullptr, ""},
      {"/dev/zero as the export", "1", link_to("/dev/zero", "CUSTOMER.TXT"),
       "Path/File access error in line 210 of module KESTRAND at address 0002:0010",
       "CUSTOMER.TXT: is not a text export (a character device) (error 75", nullptr, ""},
      {"a header cut short", "2", [torn](const fs::path& dir) { write_file(dir / "PRODUCTS.DBF", torn); },
       "Bad file mode in line 515 of module KESTRAND at address 0001:0030",
       "PRODUCTS.DBF: has a damaged header (its byte 193 is not the terminator the field descriptors end with) "
       "(error 54",
       "PRODUCTS.DBF", torn},
      {"a table without a byte that may not be read", "2",
       [](const fs::path& dir) {
         write_file(dir / "PRODUCTS.DBF", "");
         fs::permissions(dir / "PRODUCTS.DBF", fs::perms(0222));
       },
       "Path/File access error in line 515 of module KESTRAND at address 0003:0020",
       "PRODUCTS.DBF: cannot read its header: Permission denied (error 75", "PRODUCTS.DBF", "", false, true},
      {"no room for a header in a table without a byte", "3",
       [](const fs::path& dir) { write_file(dir / "INVOICES.DBF", ""); },
       "Disk full in line 715 of module KESTRAND at address 0003:0070",
       "INVOICES.DBF: cannot write the header of the empty table (the file is cut back to no byte again): File too "
       "large (error 61",
       "INVOICES.DBF", "", false, false, 1024},
      {"no room for the header of a new table", "3", {},
       "Disk full in line 715 of module KESTRAND at address 0003:0070",
       "INVOICES.DBF: cannot write the header of the new table (the file is removed again): File too large (error 61",
       "INVOICES.DBF", "", true, false, 1024},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    exports(dir.path());
    if (c.setup) c.setup(dir.path());
    testing::RunOptions options;
    if (c.unprivileged) {
      fs::create_directory(dir / "bin");
      fs::copy_file(KESTRAND_BINARY, dir / "bin" / "kestrand");
      options.program = (dir / "bin" / "kestrand").string();
    }
    options.before_exec = [&c] {
      ::alarm(20);  // a run that reads a device for ever ends all the same
      if (c.file_size_limit != 0) {
        const struct rlimit limit {c.file_size_limit, c.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (c.unprivileged && !testing::become_unprivileged().empty()) ::_exit(126);
    };
    const RunResult r = testing::run_program(dir.path(), std::string(c.key) + "\x1b", options);
    if (r.exit_code == 126) GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("\r\n" + c.report + "\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.table != nullptr) {
      if (c.missing_after) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.table)));
      } else {
        EXPECT_TRUE(read_file(dir / c.table) == c.table_after) << c.table << " changed";
      }
    }
  }
}

// A missing table is created as the bundled empty table, dated today, and
// two independent readers open what the conversion wrote into it.
TEST(Outcome, CreatedTableIsTheEmptyTemplateAndReadersOpenIt) {
  TempDir dir;
  write_file(dir / "PRODUCTS.TXT", products_export(3));
  const std::time_t before = std::time(nullptr);
  const RunResult r = testing::run_program(dir.path(), "2\x1b");
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(r.out, kMenu + kConverted + kMenu);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const std::string table = read_file(dir / "PRODUCTS.DBF");
  std::string want = read_file(fs::path(KESTRAND_SOURCE_DIR) / "examples" / "PRODUCTS.DBF") + records(3);
  want[4] = 3;
  // The date of the last update is the day of creation.
  bool dated_today = false;
  for (const std::time_t t : {before, after}) {
    std::tm day{};
    ::localtime_r(&t, &day);
    want[1] = static_cast<char>(day.tm_year);
    want[2] = static_cast<char>(day.tm_mon + 1);
    want[3] = static_cast<char>(day.tm_mday);
    dated_today = dated_today || table == want;
  }
  EXPECT_TRUE(dated_today) << "the created table is not the template dated today, with the records";

  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) GTEST_SKIP() << "dbfread is missing";
  const std::string script = (dir / "read.py").string();
  write_file(script,
             "import dbfread, sys\n"
             "t = dbfread.DBF(sys.argv[1], encoding='latin-1')\n"
             "print(len(t), [f.name for f in t.fields])\n"
             "for r in t: print(r['PRODCODE'], r['DESCRIPT'], r['PRICE'], r['COST'], r['UNIT'])\n");
  const std::string command = "/usr/bin/python3 " + script + " " + (dir / "PRODUCTS.DBF").string() + " > " +
                              (dir / "read.out").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir / "read.out");
  EXPECT_EQ(read_file(dir / "read.out"),
            "3 ['PRODCODE', 'DESCRIPT', 'PRICE', 'COST', 'UNIT']\n"
            "P0 A item 0 1.00 0.50 EACH\n"
            "P1 A item 1 1.00 0.50 EACH\n"
            "P2 A item 2 1.00 0.50 EACH\n");
}

}  // namespace
}  // namespace kestrand
