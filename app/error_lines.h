// Where the lines of app/failure_line.h go: standard error, when the
// failure happens, so that a log file has the line even if the run is
// killed later. When standard error is the terminal the screen is drawn on,
// a line written there would land in the middle of the screen; the lines
// are then held and written once the terminal is given back, under the
// screen.
#pragma once

#include <string>
#include <string_view>

#include "app/run_observer.h"

namespace kestrand {

class ErrorLines {
 public:
  // Writes `line` now, or holds it (see above). Written now to a pipe or
  // terminal that takes nothing for the moment, it waits until it is taken.
  void add(std::string_view line);
  // Writes the lines held, once the terminal is given back. Never fails. A
  // signal that ends the program meanwhile waits until they are written:
  // every line reaches standard error once, by this or by the signal.
  void write_held() noexcept;

 private:
  bool holds() noexcept;

  int decided_ = -1;  // -1 not yet; else 0 or 1: whether lines are held
  // The lines held, in two buffers: the one handed to a signal that ends
  // the program stays as it is while the other takes the lines and a new
  // line; then that one is handed over. A signal at any moment finds every
  // line held before it.
  std::string held_[2];
  int handed_ = 0;
};

// The program's one.
ErrorLines& error_lines() noexcept;

// The observer of the program's own run: the line of every failure goes to
// the program's ErrorLines, and the lines held are written once the run has
// ended and given the terminal back.
class ErrorLineWriter final : public RunObserver {
 public:
  void failed(const FailureTold& told) override;
  void ended(int exit_status) override;
};

// True when standard error and standard output are the same terminal.
bool standard_error_is_the_screen() noexcept;

}  // namespace kestrand
