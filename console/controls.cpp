/*
 * Fills a ControlStrings with fixed ECMA-48 escape sequences for placing the cursor, clearing,
 * erasing and hiding or showing the cursor.
 */
#include "console/controls.h"

namespace kestrand {

ControlStrings ecma48_controls() {
  ControlStrings c;
  c.place = [](int row, int column) {
    // Row and column are written as decimal text, so place(3, 12) gives ESC [ 3 ; 12 H.
    return "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
  };
  c.clear = "\x1b[H\x1b[2J";
  c.erase_line = "\x1b[K";
  c.erase_below = "\x1b[J";
  c.normal = "\x1b[0m";
  c.hide_cursor = "\x1b[?25l";
  c.show_cursor = "\x1b[?25h";
  return c;
}

}  // namespace kestrand
