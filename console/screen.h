// The text screen as plain data: a grid of character cells, the cursor, and
// the rules by which printing wraps and scrolls. Every cell the program
// writes or clears has the normal attribute (light grey on black), which the
// terminal shows as its default colours, so the cells hold characters only.
// The terminal shows a copy of this model; when standard output is not a
// terminal that can place the cursor, printed text becomes bytes for
// standard output instead, and the grid is left alone.
#pragma once

#include <string>
#include <string_view>

namespace kestrand {

class Screen {
 public:
  // The default size, and the smallest grid drawn on a terminal.
  static constexpr int kDefaultRows = 25;
  static constexpr int kDefaultColumns = 80;
  // The largest grid, whatever size a terminal reports: more than any window
  // shows, and small enough that the grid and the renderer's copy of it take
  // half a megabyte each. A larger terminal shows the grid in its top-left
  // part.
  static constexpr int kMaxRows = 500;
  static constexpr int kMaxColumns = 1000;

  // `redirected`: printed text goes to output() instead of the grid. The
  // size is kept between 1 and the largest grid.
  explicit Screen(int rows = kDefaultRows, int columns = kDefaultColumns, bool redirected = false);

  int rows() const noexcept { return rows_; }
  int columns() const noexcept { return columns_; }
  bool redirected() const noexcept { return redirected_; }

  // Blanks every cell and puts the cursor at row 1, column 1.
  void clear();
  // Moves the cursor; raises error 5 for a place off the grid.
  void place_cursor(int row, int column);
  // Prints with no line end. A text longer than the room left on the line
  // starts on a new line, unless the cursor stands in column 1.
  void print_text(std::string_view text);
  // print_text, then a new line.
  void print_line(std::string_view text);
  // Writes bytes as a terminal shows them at its cursor: CR goes to column
  // 1, LF down a row in the same column, and any other byte from a blank
  // up takes the cell at the cursor, wrapping to the next row once the
  // cursor is past the right edge. A LF or a wrap on the bottom row scrolls
  // the whole grid, bottom row included. Other control bytes are dropped.
  // Redirected: the bytes go to the output unchanged.
  void write_stream(std::string_view bytes);

  int cursor_row() const noexcept { return cursor_row_; }
  // 1 to columns + 1; columns + 1 means past the right edge.
  int cursor_column() const noexcept { return cursor_column_; }
  // Redirected output only: characters written since the last line end, plus one.
  int output_column() const noexcept { return output_column_; }

  // The characters of one row.
  std::string_view row_text(int row) const noexcept;

  // Bytes printed for standard output (redirected mode) not yet taken.
  std::string take_output();

 private:
  void new_line();
  // Moves rows 2 to `last_row` up by one, blanks `last_row`.
  void scroll_up(int last_row);
  // Down a row, scrolling the whole grid on the bottom row.
  void line_feed();
  void put(char c);
  std::size_t index(int row, int column) const noexcept {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }

  int rows_;
  int columns_;
  bool redirected_;
  std::string chars_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int output_column_ = 1;
  std::string output_;
};

struct GridSize {
  int rows;
  int columns;
};

// The grid drawn on a terminal of `rows` x `columns` (0 for a size that
// cannot be told): the terminal's own size, but never less than the default
// 25 x 80, so that every place the program writes to is on the grid whatever
// the window's size, and never more than the largest grid. A smaller
// terminal shows the grid's top-left part, a larger one shows the grid in
// its top-left part.
GridSize grid_for_terminal(int rows, int columns) noexcept;

}  // namespace kestrand
