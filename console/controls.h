// The control strings the screen is drawn with: how the terminal places its
// cursor, clears, erases, shows the normal attribute, and hides and shows the
// cursor. They come from the terminal's own terminfo entry (see
// terminfo_keys.h); ECMA-48 ones stand in when the entry is unknown.
#pragma once

#include <functional>
#include <string>

namespace kestrand {

struct ControlStrings {
  // The bytes that put the cursor at `row`, `column` (both from 1).
  std::function<std::string(int row, int column)> place;
  std::string clear;        // clears the screen and puts the cursor top left
  std::string erase_line;   // from the cursor to the end of its line; empty: none
  std::string erase_below;  // from the cursor to the end of the screen; empty: none
  std::string normal;       // the normal attribute; may be empty
  std::string hide_cursor;  // empty: the cursor cannot be hidden
  std::string show_cursor;  // empty: nothing to write to show it
};

// The ECMA-48 strings the common terminals understand (CSI row ; column H,
// CSI 2 J and so on), cursor hiding by the DEC private mode 25.
ControlStrings ecma48_controls();

}  // namespace kestrand
