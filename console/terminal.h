// The operating-system side of the console: standard input and output, the
// terminal's input settings, the cursor's visibility, signals that must give
// the terminal back. Everything here is a thin shell over system calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/controls.h"

namespace kestrand {

// Opens /dev/null in place of each of standard input, output and error that
// is closed (for reading as input, for writing as output and error), so that
// no file or pipe the program opens later gets one of their numbers: a
// closed standard input is then an empty one, and closed outputs take what
// is written and drop it. Called before anything else opens a file or pipe.
void open_closed_standard_descriptors() noexcept;

// Writes all of `size` bytes to `fd`. When its file description is
// non-blocking (another program sharing the terminal or pipe made it so)
// and the terminal or pipe takes nothing for the moment (output suspended,
// the pipe full), waits until it takes more. False when the system refuses
// the write (a hang-up, a pipe without reader, a full disk). Safe in a
// signal handler.
bool write_fully(int fd, const char* data, std::size_t size) noexcept;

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

  // Writes all of `bytes` to standard output (see write_fully). False when
  // that failed: what the terminal shows is then not known. The program
  // goes on: a closed pipe or a full disk behind standard output must not
  // stop it.
  bool write_out(std::string_view bytes) noexcept;

  // Standard input as a terminal: appends the bytes waiting, at most `most`
  // of them, without waiting for more. False only when the terminal hung
  // up; a read that finds nothing (another program on the terminal took
  // what was announced) is no end.
  bool read_available(std::string& into, std::size_t most);

  // What waiting for redirected input ended with.
  enum class Read {
    kBytes,    // bytes were appended
    kEnd,      // standard input has no byte left
    kRepaint,  // a repaint was requested first (no byte taken)
  };
  // Standard input redirected (a pipe, a file): waits for the next bytes
  // and appends them, at most `most`, or returns earlier when a repaint is
  // requested, so that a resize or a continue is drawn while a pipe is
  // silent.
  Read read_waiting(std::string& into, std::size_t most);

  // Waits until standard input has something to read, a repaint is
  // requested, or `timeout_ms` passed (-1: no limit).
  void wait_readable(int timeout_ms) noexcept;
  // Drops every byte typed but not yet read.
  void discard_input() noexcept;

  // Shows the cursor, keeping the input settings. It stays shown from then
  // on, also when the program is continued after a stop.
  void show_cursor() noexcept;

  // Writes a frame (see write_out), and on success keeps `parting`: the
  // bytes written at the end, before the cursor is shown again, that leave
  // the cursor under the screen the frame shows, for what comes after the
  // program. Kept for the signals that end the program too; one that comes
  // while the frame is written waits until its parting is kept, so it never
  // writes the parting of an earlier screen. A stop does not write them.
  bool write_frame(std::string_view frame, std::string_view parting);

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
// nullptr for none. Two calls in a row may not hand over the same bytes
// (fill one buffer while the other is handed over): the bytes handed over
// before stay in force until the new ones are, so a signal at any moment
// finds one whole set. Meant for a single thread, which a signal
// interrupts.
void set_signal_epilogue(const char* bytes, std::size_t size) noexcept;

// While it lives, the signals that end the program wait (all but those a
// fault of the program raises); when it goes, the first of them that came
// ends the program, by its own status. What it guards is done whole before
// they act.
class EndingSignalsWait {
 public:
  EndingSignalsWait() noexcept;
  ~EndingSignalsWait();
  EndingSignalsWait(const EndingSignalsWait&) = delete;
  EndingSignalsWait& operator=(const EndingSignalsWait&) = delete;
};

}  // namespace kestrand
