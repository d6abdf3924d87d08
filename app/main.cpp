// kestrand: moves the three text exports into their tables, one menu key at
// a time. The command line only asks for help, the version or a dry run;
// everything else is built in.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/dry_run.h"
#include "app/program.h"
#include "console/console.h"
#include "errors/exit_status.h"
#include "files/open_files.h"
#include "files/system_calls.h"

namespace {

void write_all(int fd, std::string_view text) { kestrand::sys::write_all(fd, text.data(), text.size()); }

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrand;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Invocation invocation = parse_command_line(arguments);
  switch (invocation.command) {
    case Command::Help:
      write_all(STDOUT_FILENO, help_text());
      return kExitNormal;
    case Command::Version:
      write_all(STDOUT_FILENO, version_text(KESTRAND_VERSION));
      return kExitNormal;
    case Command::UsageError:
      write_all(STDERR_FILENO, usage_error_text(invocation.error));
      return kExitUsage;
    case Command::Check: {
      std::string report;
      const int status = run_check(report);
      write_all(STDOUT_FILENO, report);
      return status;
    }
    case Command::Menu:
      break;
  }
  OpenFiles files;
  Console console;
  Program program(console, files);
  program.run();
}
