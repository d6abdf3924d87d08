#include "app/error_lines.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "console/terminal.h"
#include "files/system_calls.h"

namespace kestrand {

bool standard_error_is_the_screen() noexcept {
  if (::isatty(STDOUT_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1) return false;
  struct stat out {};
  struct stat err {};
  if (sys::fstat(STDOUT_FILENO, out) != 0 || sys::fstat(STDERR_FILENO, err) != 0) return false;
  if (out.st_rdev == err.st_rdev) return true;
  // Standard error opened as /dev/tty is the controlling terminal under
  // another name: the screen's when standard output is that terminal.
  return err.st_rdev == makedev(5, 0) && ::tcgetsid(STDOUT_FILENO) == ::getsid(0);
}

bool ErrorLines::holds() noexcept {
  if (decided_ < 0) decided_ = standard_error_is_the_screen() ? 1 : 0;
  return decided_ == 1;
}

void ErrorLines::add(std::string_view line) {
  if (holds()) {
    // A signal that ends the program before the terminal is given back
    // still writes them, after giving it back.
    const int spare = 1 - handed_;
    held_[spare] = held_[handed_];
    held_[spare] += line;
    set_signal_epilogue(held_[spare].data(), held_[spare].size());
    handed_ = spare;
    return;
  }
  // Nobody is left to tell when standard error itself fails.
  (void)write_fully(STDERR_FILENO, line.data(), line.size());
}

void ErrorLines::write_held() noexcept {
  const EndingSignalsWait wait;
  set_signal_epilogue(nullptr, 0);
  const std::string& lines = held_[handed_];
  if (!lines.empty()) (void)write_fully(STDERR_FILENO, lines.data(), lines.size());
  held_[0].clear();
  held_[1].clear();
}

void ErrorLineWriter::failed(const FailureTold& told) { error_lines().add(format_failure_line(told.line)); }

void ErrorLineWriter::ended(int) { error_lines().write_held(); }

ErrorLines& error_lines() noexcept {
  static ErrorLines lines;
  return lines;
}

}  // namespace kestrand
