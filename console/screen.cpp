/*
 * Implements the Screen grid: printing either fills cells at the cursor, wrapping and scrolling,
 * or, when redirected, appends bytes to a pending string that take_output hands over. print_text
 * decides whether to break before the text, then put writes cell by cell. new_line keeps the
 * bottom row fixed while line_feed scrolls every row. The cursor may rest at columns + 1 until the
 * next character wraps.
 */
#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "console/sites.h"
#include "errors/error.h"

namespace kestrand {

// rows_ and columns_ are clamped before chars_ is sized from them, relying on declaration order;
// Screen(0, 2000) gives a 1 x 1000 grid.
Screen::Screen(int rows, int columns, bool redirected)
    : rows_(std::clamp(rows, 1, kMaxRows)),
      columns_(std::clamp(columns, 1, kMaxColumns)),
      redirected_(redirected),
      chars_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_), ' ') {}

void Screen::clear() {
  std::fill(chars_.begin(), chars_.end(), ' ');
  cursor_row_ = 1;
  cursor_column_ = 1;
}

void Screen::place_cursor(int row, int column) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_)
    throw Error(err::kIllegalFunctionCall, site::kPlaceCursor);
  cursor_row_ = row;
  cursor_column_ = column;
}

void Screen::new_line() {
  if (redirected_) {
    output_ += "\r\n";
    output_column_ = 1;
    return;
  }
  cursor_column_ = 1;
  // The scroll area is every row but the last; the last row never scrolls.
  const int last_scroll_row = std::max(rows_ - 1, 1);
  if (cursor_row_ < last_scroll_row) {
    ++cursor_row_;
    return;
  }
  scroll_up(last_scroll_row);
  cursor_row_ = last_scroll_row;
}

void Screen::scroll_up(int last_row) {
  const auto width = static_cast<std::size_t>(columns_);
  const std::size_t moved = static_cast<std::size_t>(last_row - 1) * width;
  // memmove, as rows 2..last_row overlap their destination 1..last_row-1.
  std::memmove(chars_.data(), chars_.data() + width, moved);
  std::fill_n(chars_.begin() + static_cast<std::ptrdiff_t>(moved), width, ' ');
}

void Screen::line_feed() {
  // Past the right edge a line feed leaves the cursor in the last column.
  cursor_column_ = std::min(cursor_column_, columns_);
  if (cursor_row_ < rows_) {
    ++cursor_row_;
    return;
  }
  scroll_up(rows_);
}

void Screen::write_stream(std::string_view bytes) {
  if (redirected_) {
    output_ += bytes;
    // Every byte but CR and LF counts as one column.
    for (const char c : bytes) output_column_ = (c == '\r' || c == '\n') ? 1 : output_column_ + 1;
    return;
  }
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      cursor_column_ = 1;
    } else if (c == '\n') {
      line_feed();
    } else if (u >= 0x20 && u != 0x7f) {
      // A character in the last column leaves the cursor at columns + 1; only the next printable
      // byte wraps.
      if (cursor_column_ > columns_) {
        cursor_column_ = 1;
        line_feed();
      }
      chars_[index(cursor_row_, cursor_column_)] = c;
      ++cursor_column_;
    }
  }
}

void Screen::put(char c) {
  if (redirected_) {
    output_ += c;
    ++output_column_;
    return;
  }
  if (cursor_column_ > columns_) new_line();
  chars_[index(cursor_row_, cursor_column_)] = c;
  ++cursor_column_;
}

void Screen::print_text(std::string_view text) {
  const int column = redirected_ ? output_column_ : cursor_column_;
  // With 80 columns and the cursor at 75, room is 6, so a 7-character text starts a new line.
  const auto room = static_cast<std::size_t>(std::max(columns_ + 1 - column, 0));
  if (text.size() > room && column > 1) new_line();
  for (const char c : text) put(c);
}

void Screen::print_line(std::string_view text) {
  print_text(text);
  new_line();
}

std::string_view Screen::row_text(int row) const noexcept {
  return std::string_view(chars_).substr(index(row, 1), static_cast<std::size_t>(columns_));
}

GridSize grid_for_terminal(int rows, int columns) noexcept {
  // An unknown 0 x 0 size yields 25 x 80; 300 x 2000 yields 300 x 1000.
  return {std::clamp(rows, Screen::kDefaultRows, Screen::kMaxRows),
          std::clamp(columns, Screen::kDefaultColumns, Screen::kMaxColumns)};
}

std::string Screen::take_output() {
  std::string out;
  out.swap(output_);
  return out;
}

}  // namespace kestrand
