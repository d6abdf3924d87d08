// The tools the tests share: files and temporary directories, the error an
// operation raises, stand-in open files, open descriptors, checks made in a
// forked child (as an unprivileged user, say), the built program run with
// keys on standard input (also under strace), environment variables set for
// one test, table locks seen from outside, and polling with a deadline.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "errors/error.h"
#include "files/open_files.h"

namespace kestrand::testing {

namespace fs = std::filesystem;

// --- Files -----------------------------------------------------------------

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory under the system's temporary directory, readable and
// searchable by everyone (so an unprivileged child can work in it), removed
// with everything in it when the object goes, also after a failed assertion.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kestrand-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::permissions(path_, fs::perms(0755));
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A TempDir that is the current directory while the object lives (the
// program's file names are relative to it).
class WorkingDir {
 public:
  WorkingDir() : home_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~WorkingDir() {
    std::error_code ec;
    fs::current_path(home_, ec);
  }
  WorkingDir(const WorkingDir&) = delete;
  WorkingDir& operator=(const WorkingDir&) = delete;
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  fs::path home_;
};

// How many descriptors this process has open.
inline long open_handles() {
  return static_cast<long>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// --- Errors ----------------------------------------------------------------

// The error number `call` raises, or 0 when it raises none.
template <class Call>
int error_of(Call&& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// The same, and the error must come from the operation at `where`.
template <class Call>
int error_of(Call&& call, Site where) {
  try {
    call();
  } catch (const Error& e) {
    EXPECT_EQ(e.site(), where) << "error " << e.number();
    return e.number();
  }
  return 0;
}

// --- Stand-in open files ---------------------------------------------------

// Takes a file number as a file of the given kind, with no handle behind it.
template <FileKind Kind>
class StandIn final : public OpenFile {
 public:
  FileKind kind() const noexcept override { return Kind; }
};
using InputStandIn = StandIn<FileKind::Input>;
using TableStandIn = StandIn<FileKind::Table>;

// --- Checks made in a forked child -----------------------------------------

// Collects the failed checks of a child as text.
struct Checks {
  std::string failures;

  void expect(bool ok, std::string_view what) {
    if (!ok) failures.append(what).append("\n");
  }
  template <class Call>
  void expect_error(Call&& call, int want, std::string_view what) {
    const int got = error_of(call);
    if (got != want) {
      failures.append(what).append(": raised ").append(std::to_string(got));
      failures.append(", expected ").append(std::to_string(want)).append("\n");
    }
  }
};

// A child's report that the case cannot run here.
inline std::string skip(std::string_view why) {
  return "SKIP: " + std::string(why) + " (" + std::strerror(errno) + ")";
}

// Runs `body` in a forked child. Returns what the child reported: empty when
// every check passed, a line starting "SKIP: " when the case cannot run
// here, otherwise the failed checks.
inline std::string in_child(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(channel[0]);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& e) {
      report = std::string("unexpected exception: ") + e.what();
    }
    std::size_t sent = 0;
    while (sent < report.size()) {
      const ssize_t n = ::write(channel[1], report.data() + sent, report.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) {
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    report += "child ended abnormally (status " + std::to_string(status) + ")\n";
  }
  return report;
}

#define EXPECT_CHILD_PASSED(report)                                         \
  do {                                                                      \
    const std::string child_report = (report);                              \
    if (child_report.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << child_report; \
    EXPECT_EQ(child_report, "");                                            \
  } while (0)

// The unprivileged user that tests run as where permissions must apply.
inline constexpr uid_t kNobody = 65534;

// In a child: drops root so that file permissions apply. Empty when done
// (or not root to begin with), else why not, as skip() reports it.
inline std::string become_unprivileged() {
  if (::geteuid() != 0) return {};
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0) {
    return skip("cannot switch to an unprivileged user");
  }
  return {};
}

// --- The built program -----------------------------------------------------

struct RunResult {
  std::string out;
  std::string err;  // standard error
  int exit_code = -1;
};

// How to run the program.
struct RunOptions {
  // Runs in the child just before the program starts (limits, or
  // become_unprivileged, say).
  std::function<void()> before_exec{};
  // A command to run the program under (strace, say); the program comes last.
  std::vector<std::string> prefix{};
  // The program's arguments.
  std::vector<std::string> args{};
  // Several runs may be under way in one directory, each with a tag of its own.
  std::string tag{};
  // The program to run; the one built with the tests when empty.
  std::string program{};
};

// A run of the program started by start_program and not yet waited for.
struct Started {
  pid_t pid = -1;
  fs::path dir;
  std::string tag;
};

// Starts the program in `dir` with `input` as standard input (a file, so the
// program sees redirected input), standard output and standard error
// captured in files.
inline Started start_program(const fs::path& dir, const std::string& input, const RunOptions& options = {}) {
  const auto in_path = dir / (".stdin" + options.tag);
  write_file(in_path, input);
  fs::permissions(in_path, fs::perms(0644));
  int outputs[2];
  for (int i = 0; i < 2; ++i) {
    const auto path = dir / ((i == 0 ? ".stdout" : ".stderr") + options.tag);
    outputs[i] = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (outputs[i] < 0) throw std::runtime_error("cannot create " + path.string());
  }
  std::vector<std::string> command = options.prefix;
  command.emplace_back(options.program.empty() ? std::string(KESTRAND_BINARY) : options.program);
  command.insert(command.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    if (in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(outputs[0], 1);
    ::dup2(outputs[1], 2);
    if (options.before_exec) options.before_exec();
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outputs[0]);
  ::close(outputs[1]);
  return {pid, dir, options.tag};
}

// Waits for a started run to end and collects what it wrote.
inline RunResult finish_program(const Started& run) {
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  RunResult result;
  result.out = read_file(run.dir / (".stdout" + run.tag));
  result.err = read_file(run.dir / (".stderr" + run.tag));
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (const char* name : {".stdin", ".stdout", ".stderr"}) fs::remove(run.dir / (name + run.tag));
  return result;
}

// Runs the program to its end; see start_program.
inline RunResult run_program(const fs::path& dir, const std::string& input, const RunOptions& options = {}) {
  return finish_program(start_program(dir, input, options));
}
inline RunResult run_program(const fs::path& dir, const std::string& input,
                             const std::function<void()>& before_exec) {
  return run_program(dir, input, RunOptions{before_exec, {}, {}, {}, {}});
}

// --- Environment, locks, polling, strace ------------------------------------

// Sets an environment variable (null: unsets it) for one test and puts it back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// True when some process holds a lock on `path` that a write lock would meet.
inline bool locked(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// Polls `done` until it holds, for at most 20 seconds; false when it never did.
inline bool poll_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether strace can trace a program here (it is installed and allowed).
inline bool strace_works() {
  static const bool works = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
  return works;
}

// How to run the program under strace with `arguments`: the leak checker
// of a sanitized build cannot work in a traced process, so it is left out.
inline RunOptions under_strace(std::vector<std::string> arguments, std::string tag = "") {
  arguments.insert(arguments.begin(), {"strace", "-f"});
  return {.before_exec = [] { ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); },
          .prefix = std::move(arguments),
          .args = {},
          .tag = std::move(tag),
          .program = {}};
}

// --- What a redirected run writes -----------------------------------------

// The menu as a redirected run prints it, and the bell.
inline const std::string kMenu =
    "1 > CONVERT CUSTOMER FILE\r\n"
    "2 > CONVERT PRODUCTS FILE\r\n"
    "3 > CONVERT INVOICES FILE\r\n";
inline const std::string kBell = "\a";

// --- Table headers ---------------------------------------------------------

// The header and record lengths a table's header states.
struct TableShape {
  int header_length;
  int record_length;
};
inline constexpr TableShape kCustomerShape{257, 135};
inline constexpr TableShape kProductsShape{193, 83};
inline constexpr TableShape kInvoicesShape{2369, 1258};

// A table header: `size` bytes (the stated header length when 0) of
// recognisable filler, the version byte 0x03 first, the count in bytes 5 to
// 8, the stated header and record lengths in bytes 9 to 12, and 0x0D as the
// last byte.
inline std::string table_header(TableShape shape, unsigned long count, char filler = 'h', std::size_t size = 0) {
  std::string h(size != 0 ? size : static_cast<std::size_t>(shape.header_length), filler);
  h[0] = 0x03;
  for (std::size_t i = 0; i < 4; ++i) h[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  h[8] = static_cast<char>(shape.header_length & 0xFF);
  h[9] = static_cast<char>(shape.header_length >> 8);
  h[10] = static_cast<char>(shape.record_length & 0xFF);
  h[11] = static_cast<char>(shape.record_length >> 8);
  h.back() = 0x0D;
  return h;
}

// --- PRODUCTS tables and exports --------------------------------------------

constexpr int kProductsHeader = 193;
constexpr int kProductsRecord = 83;

// A PRODUCTS table header (193 bytes) that counts `count` records and states
// the given lengths.
inline std::string products_header(unsigned long count, int header_length = kProductsHeader,
                                   int record_length = kProductsRecord) {
  return table_header({header_length, record_length}, count, 'h', kProductsHeader);
}

// `n` PRODUCTS records, each naming its number and `run`.
inline std::string products_export(int n, char run = 'A') {
  std::string out;
  for (int i = 0; i < n; ++i) out += "P" + std::to_string(i) + "," + run + " item " + std::to_string(i) + ",1.00,0.50,EACH\r\n";
  return out;
}

// Record `i` of run `run` as the table holds it.
inline std::string products_record(int i, char run = 'A') {
  std::string r = " ";
  const std::pair<std::string, int> fields[] = {{"P" + std::to_string(i), 15},
                                                {std::string(1, run) + " item " + std::to_string(i), 40},
                                                {"1.00", 10},
                                                {"0.50", 10},
                                                {"EACH", 7}};
  for (auto [value, width] : fields) {
    value.resize(static_cast<std::size_t>(width), ' ');
    r += value;
  }
  return r;
}

inline unsigned stored_count(const std::string& table) {
  return static_cast<unsigned>(static_cast<unsigned char>(table[4])) |
         static_cast<unsigned>(static_cast<unsigned char>(table[5])) << 8;
}

// A record as a conversion writes it: a blank, then each value filled or cut
// to its width.
inline std::string record_of(const std::vector<std::string>& values, const std::vector<int>& widths) {
  std::string r = " ";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    std::string v = i < values.size() ? values[i] : std::string();
    v.resize(static_cast<std::size_t>(widths[i]), ' ');
    r += v;
  }
  return r;
}

}  // namespace kestrand::testing
