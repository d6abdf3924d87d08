// Draws the screen model on a terminal: it remembers what the terminal was
// last shown and produces the control sequences and text that bring it up to
// date, touching only the rows that changed. Pure: it returns bytes and
// leaves writing them to the caller.
#pragma once

#include <string>

#include "console/screen.h"

namespace kestrand {

class Renderer {
 public:
  Renderer() = default;

  // The bytes that make the terminal show `screen`, with the cursor at the
  // model's cursor (column 80 when the model's cursor is past the right
  // edge). The first frame, and the first after repaint(), paints every row.
  std::string frame(const Screen& screen);

  // Forget what the terminal shows, e.g. after it was resized: the next
  // frame paints everything again. The terminal's current size clips what is
  // painted; the model keeps its own size.
  void repaint(int terminal_rows, int terminal_columns);

 private:
  std::string shown_;  // characters the terminal shows, row by row
  int shown_rows_ = 0;
  int shown_columns_ = 0;
  bool full_ = true;
  int clip_rows_ = 0;     // 0: no clipping
  int clip_columns_ = 0;
  int cursor_row_ = 0;    // where the terminal's cursor was left, 0 = unknown
  int cursor_column_ = 0;
};

}  // namespace kestrand
