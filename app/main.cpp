// kestrand: moves the three text exports into their tables, one menu key at
// a time. The command line only asks for help, the version or a dry run;
// everything else is built in.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/console_port.h"
#include "app/dry_run.h"
#include "app/error_lines.h"
#include "app/program.h"
#include "console/console.h"
#include "console/terminal.h"
#include "errors/exit_status.h"
#include "files/open_files.h"
#include "files/system_calls.h"

namespace {

void write_all(int fd, std::string_view text) { (void)kestrand::write_fully(fd, text.data(), text.size()); }

// Writes what --help, --version or --check print, waiting for a pipe or
// terminal that takes nothing for the moment. Output that cannot be written
// (a full disk, a pipe whose reader is gone) is a failure, told on standard
// error: `status` when it was written, else the fatal status.
int print(std::string_view text, int status) {
  if (kestrand::write_fully(STDOUT_FILENO, text.data(), text.size())) return status;
  const int reason = errno;
  write_all(STDERR_FILENO, "kestrand: cannot write standard output: " + std::string(std::strerror(reason)) + "\n");
  return kestrand::kExitFatal;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrand;
  // Before anything opens a file or a pipe: none of them may take the
  // number of a closed standard input, output or error.
  open_closed_standard_descriptors();
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Invocation invocation = parse_command_line(arguments);
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a failed write
  switch (invocation.command) {
    case Command::Help:
      return print(help_text(), kExitNormal);
    case Command::Version:
      return print(version_text(KESTRAND_VERSION), kExitNormal);
    case Command::UsageError:
      write_all(STDERR_FILENO, usage_error_text(invocation.error));
      return kExitUsage;
    case Command::Check: {
      std::string report;
      const int status = invocation.keys ? run_check_keys(*invocation.keys, report) : run_check(report);
      return print(report, status);
    }
    case Command::Menu:
      break;
  }
  OpenFiles files;
  Console console;
  TerminalPort port(console);
  ErrorLineWriter lines;
  Program program(port, files, lines);
  std::exit(program.run());
}
