// Draws the screen model on a terminal: it remembers what the terminal was
// last shown and produces the control sequences and text that bring it up to
// date, touching only the rows that changed. A terminal smaller than the
// model shows the model's top-left part; a larger one shows the whole model
// in its top-left corner with blanks around it. Pure: it returns bytes and
// leaves writing them to the caller.
#pragma once

#include <string>

#include "console/controls.h"
#include "console/screen.h"

namespace kestrand {

class Renderer {
 public:
  // Draws on a terminal of `terminal_rows` x `terminal_columns`; 0 x 0, a
  // size that cannot be told, is taken to be the model's size. `controls`:
  // the terminal's own control strings.
  explicit Renderer(int terminal_rows = 0, int terminal_columns = 0, ControlStrings controls = ecma48_controls());

  // The bytes that make the terminal show `screen`, with the cursor at the
  // model's cursor kept inside what the terminal shows (the last column when
  // the model's cursor is past the right edge). The first frame clears the
  // terminal and paints every row.
  std::string frame(const Screen& screen);

  // The terminal was resized, or may show something else (after a stop and
  // a continue): the next frame, clipped to the new size, writes every row
  // it shows over what is there, erasing the rest of each line and the rows
  // below the model. It does not clear the screen, so no copy of it goes
  // to the terminal's scrollback. The model keeps its own size. A terminal
  // that cannot erase a line or the rest of its screen is cleared and
  // painted anew instead.
  void repaint(int terminal_rows, int terminal_columns);

  // The bytes that leave the terminal's cursor in column 1 of the row below
  // the lowest row the terminal shows with text (row 1 when none has any),
  // so that what comes after the program starts below its screen. When that
  // lowest row is the terminal's last one, a line end scrolls the terminal
  // up by one. Empty when the terminal's contents are not known: before the
  // first frame, and after repaint() until the next frame.
  std::string parting() const;

  // While on, a terminal shorter than the model shows the rows that end at
  // the cursor's row when that row lies below the top part (the fatal report
  // and the end prompt, which must be seen); off, it shows the top part.
  void keep_cursor_in_view(bool on) noexcept { follow_cursor_ = on; }

 private:
  enum class Next { kFirst, kRepaint, kChanges };

  ControlStrings controls_;
  Next next_ = Next::kFirst;
  int terminal_rows_;     // 0: the model's size
  int terminal_columns_;
  std::string shown_;     // what the terminal shows of the model, row by row
  int shown_rows_ = 0;    // the part of the model the terminal shows
  int shown_top_ = 0;     // model rows above the first one shown
  bool follow_cursor_ = false;
  int shown_columns_ = 0;
  int painted_terminal_rows_ = 0;  // the terminal's rows at the last frame
  int cursor_row_ = 0;    // where the terminal's cursor was left, 0 = unknown
  int cursor_column_ = 0;
};

}  // namespace kestrand
