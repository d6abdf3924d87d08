// The console the program draws on and reads keys from: the screen model,
// drawn on the terminal when standard output is one that can place its
// cursor (otherwise printed text is written out like a file), and the
// keyboard, read through the key decoder when standard input is a terminal
// and byte by byte when it is not. Keys from a terminal wait in the
// decoder, a bounded number of them (see KeyDecoder); bytes from a pipe or
// a file are read as they are taken, so none is ever dropped.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "console/key_decoder.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace kestrand {

class Console {
 public:
  Console();

  void clear_screen();
  // Raises error 5 for a place off the screen.
  void place_cursor(int row, int column);
  void print_text(std::string_view text);
  void print_line(std::string_view text);
  void sound_bell();

  // The oldest waiting key: "" when none waits, one byte for a key that
  // produces a character, 0 and the scan code for one that produces none.
  // Never waits when standard input is a terminal; when it is not, waits
  // for the next byte.
  std::string poll_key();
  // True once redirected standard input has no byte left (or the terminal
  // hung up); the program then ends.
  bool input_exhausted() const noexcept { return exhausted_; }
  // Sleeps until a key may have arrived, so an idle menu costs nothing.
  void wait_for_input();

  // Brings the terminal (or standard output) up to date with the model.
  void flush();
  // Called between the records of a conversion. Repaints when the terminal
  // was resized, or the program continued after a stop, since the last
  // frame. A terminal's keys are read every few milliseconds, so that the
  // pauses between them are seen as they happen (an Escape typed seconds
  // before a key stays Escape); they wait their turn all the same. Between
  // those times it costs a flag test and a look at a coarse clock, so it
  // may be called for every record.
  void between_records();

  // Writes bytes (the fatal report, the end prompt) as a terminal shows them
  // at the cursor: on a screen they go into the screen model, where a
  // repaint keeps them; otherwise they go to standard output unchanged.
  void write_stream(std::string_view bytes);
  // The end prompt's wait, with the cursor shown: a short pause, typed keys
  // dropped, then one key, not shown. A resize, or a stop and a continue,
  // while it waits repaints the screen. Only when shows_end_prompt().
  void await_any_key();
  // The end prompt is shown when a key can answer it and it is drawn on the
  // screen; output written like a file gets the report alone, whatever it
  // goes to.
  bool shows_end_prompt() const noexcept {
    return terminal_.input_is_terminal() && terminal_.output_is_screen();
  }

  // Brings the terminal up to date a last time, leaves the cursor in column
  // 1 under the lowest row it shows with text (the kept screen stays above
  // whatever comes next), shows the cursor and gives the terminal its
  // settings back.
  void restore() noexcept;

 private:
  void after_print();
  // Reads the bytes the terminal has sent into the key decoder, letting it
  // know how long it has been quiet before them.
  void take_terminal_input();
  // Milliseconds since the last byte came from the terminal.
  int quiet_milliseconds() const;

  Terminal terminal_;
  Screen screen_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::string redirected_output_;  // printed, not yet written
  std::string redirected_input_;
  std::size_t redirected_next_ = 0;
  bool exhausted_ = false;
  std::chrono::steady_clock::time_point last_input_{};  // the last bytes from the terminal
  std::chrono::steady_clock::time_point last_look_{};   // the last read of the terminal
  long long last_look_coarse_ = 0;                      // the same, in milliseconds of the coarse clock
  std::chrono::steady_clock::time_point last_frame_{};
};

}  // namespace kestrand
