#include "console/renderer.h"

#include <algorithm>

namespace kestrand {

namespace {

void move_to(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

// The program prints only plain ASCII; anything else in a cell is shown as
// a blank so the terminal's idea of the columns cannot drift.
char shown_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 0x20 && u < 0x7f) ? c : ' ';
}

}  // namespace

void Renderer::repaint(int terminal_rows, int terminal_columns) {
  full_ = true;
  clip_rows_ = terminal_rows;
  clip_columns_ = terminal_columns;
}

std::string Renderer::frame(const Screen& screen) {
  const int rows = screen.rows();
  const int columns = screen.columns();
  const int paint_rows = clip_rows_ > 0 ? std::min(rows, clip_rows_) : rows;
  const int paint_columns = clip_columns_ > 0 ? std::min(columns, clip_columns_) : columns;

  std::string out;
  if (full_ || shown_rows_ != rows || shown_columns_ != columns) {
    shown_rows_ = rows;
    shown_columns_ = columns;
    out += "\x1b[0m\x1b[H\x1b[2J";
    shown_.assign(static_cast<std::size_t>(rows * columns), ' ');
    full_ = false;
    cursor_row_ = 0;
  }

  for (int row = 1; row <= paint_rows; ++row) {
    const auto base = static_cast<std::size_t>((row - 1) * columns);
    const std::string_view want = screen.row_text(row);
    int first = 0;
    while (first < paint_columns &&
           shown_char(want[static_cast<std::size_t>(first)]) == shown_[base + static_cast<std::size_t>(first)])
      ++first;
    if (first == paint_columns) continue;
    int last = paint_columns - 1;
    while (shown_char(want[static_cast<std::size_t>(last)]) == shown_[base + static_cast<std::size_t>(last)])
      --last;
    move_to(out, row, first + 1);
    for (int c = first; c <= last; ++c) {
      const char ch = shown_char(want[static_cast<std::size_t>(c)]);
      out += ch;
      shown_[base + static_cast<std::size_t>(c)] = ch;
    }
    cursor_row_ = 0;  // unknown after writing, the last column may defer a wrap
  }

  const int want_row = std::min(screen.cursor_row(), paint_rows);
  const int want_column = std::min(screen.cursor_column(), paint_columns);
  if (want_row != cursor_row_ || want_column != cursor_column_) {
    move_to(out, want_row, want_column);
    cursor_row_ = want_row;
    cursor_column_ = want_column;
  }
  return out;
}

}  // namespace kestrand
