// The operating-system side of the console: standard input and output, the
// terminal's input settings, the cursor's visibility, signals that must give
// the terminal back. Everything here is a thin shell over system calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/controls.h"

namespace kestrand {

class Terminal {
 public:
  // Looks at standard input and output. When standard input is a terminal
  // its settings are switched to raw input (kept keys, no echo, no break
  // keys); when standard output is a screen the cursor is hidden. Signals
  // that end the program give the terminal back first.
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool input_is_terminal() const noexcept { return input_tty_; }
  // Standard output is a terminal that can place its cursor, and is drawn
  // on. Any other output, a terminal without cursor addressing or with a
  // generic entry included, is written to like a file: plain lines, no
  // control sequences.
  bool output_is_screen() const noexcept { return output_screen_; }
  // The control strings of the terminal's own entry, when output_is_screen().
  const ControlStrings& controls() const noexcept { return controls_; }

  // The terminal's size, or 0 x 0 when it cannot be told.
  void size(int& rows, int& columns) const noexcept;
  // True once after the terminal was resized or the program was continued
  // after a stop: what it shows can no longer be trusted.
  bool take_repaint_request() noexcept;
  // Whether a repaint request waits, without taking it: a flag test.
  bool repaint_requested() const noexcept;

  // Writes all of `bytes` to standard output. Failures are ignored: a closed
  // pipe or a full disk behind standard output must not stop the program.
  void write_out(std::string_view bytes) noexcept;

  // Appends the bytes waiting on standard input without waiting for more.
  // Returns false when standard input has ended or hung up.
  bool read_available(std::string& into);
  // Reads at least one byte, waiting for it. Returns false at the end of input.
  bool read_waiting(std::string& into);
  // Waits until standard input has something to read, a repaint is
  // requested, or `timeout_ms` passed (-1: no limit).
  void wait_readable(int timeout_ms) noexcept;
  // Drops every byte typed but not yet read.
  void discard_input() noexcept;

  // Shows the cursor, keeping the input settings. It stays shown from then
  // on, also when the program is continued after a stop.
  void show_cursor() noexcept;

  // The bytes written at the end, before the cursor is shown again: they
  // leave the cursor under the screen, for what comes after the program.
  // Kept for the signals that end the program too, so they are set anew
  // whenever the screen changes. A stop does not write them.
  void set_parting(std::string_view bytes) noexcept;

  // Writes the parting bytes, shows the cursor and puts the input settings
  // back as they were. Safe to call more than once.
  void restore() noexcept;

 private:
  bool input_tty_ = false;
  bool output_screen_ = false;
  ControlStrings controls_;
};

// Bytes that a signal ending the program writes to standard error once the
// terminal is given back: the lines held until then, which would otherwise
// be lost with the process. They must stay as they are until replaced;
// nullptr for none. Meant for a single thread, which a signal interrupts.
void set_signal_epilogue(const char* bytes, std::size_t size) noexcept;

}  // namespace kestrand
