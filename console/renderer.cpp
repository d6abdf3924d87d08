#include "console/renderer.h"

#include <algorithm>
#include <utility>

namespace kestrand {

namespace {

// The program prints only plain ASCII; anything else in a cell is shown as
// a blank so the terminal's idea of the columns cannot drift.
char shown_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 0x20 && u < 0x7f) ? c : ' ';
}

}  // namespace

Renderer::Renderer(int terminal_rows, int terminal_columns, ControlStrings controls)
    : controls_(std::move(controls)),
      terminal_rows_(std::max(terminal_rows, 0)),
      terminal_columns_(std::max(terminal_columns, 0)) {}

void Renderer::repaint(int terminal_rows, int terminal_columns) {
  if (next_ != Next::kFirst) next_ = Next::kRepaint;
  terminal_rows_ = std::max(terminal_rows, 0);
  terminal_columns_ = std::max(terminal_columns, 0);
}

std::string Renderer::frame(const Screen& screen) {
  const int terminal_rows = terminal_rows_ > 0 ? terminal_rows_ : screen.rows();
  const int terminal_columns = terminal_columns_ > 0 ? terminal_columns_ : screen.columns();
  const int rows = std::min(screen.rows(), terminal_rows);
  const int columns = std::min(screen.columns(), terminal_columns);
  const auto width = static_cast<std::size_t>(columns);
  painted_terminal_rows_ = terminal_rows;

  const int top = follow_cursor_ ? std::clamp(screen.cursor_row() - rows, 0, screen.rows() - rows) : 0;

  std::string out;
  if (next_ == Next::kChanges && (rows != shown_rows_ || columns != shown_columns_ || top != shown_top_))
    next_ = Next::kRepaint;
  // Without the erasing that a repaint in place needs, the screen is
  // cleared and painted anew.
  if (next_ == Next::kRepaint && (controls_.erase_line.empty() || controls_.erase_below.empty()))
    next_ = Next::kFirst;
  shown_top_ = top;
  if (next_ != Next::kChanges) {
    shown_rows_ = rows;
    shown_columns_ = columns;
    shown_.assign(static_cast<std::size_t>(rows) * width, ' ');
    cursor_row_ = 0;
  }
  if (next_ == Next::kFirst) {
    out += controls_.normal;
    out += controls_.clear;  // from here on, only changed spans are written
  } else if (next_ == Next::kRepaint) {
    out += controls_.normal;
    for (int row = 1; row <= rows; ++row) {
      const std::string_view want = screen.row_text(top + row).substr(0, width);
      const std::size_t base = static_cast<std::size_t>(row - 1) * width;
      std::size_t length = 0;  // up to the last character that is not a blank
      for (std::size_t c = 0; c < width; ++c) {
        shown_[base + c] = shown_char(want[c]);
        if (shown_[base + c] != ' ') length = c + 1;
      }
      out += controls_.place(row, 1);
      out.append(shown_, base, length);
      // A row that fills the terminal's width has nothing to its right; an
      // erase there would take its last character (the cursor stays on it).
      if (length < static_cast<std::size_t>(terminal_columns)) out += controls_.erase_line;
    }
    if (terminal_rows > rows) {
      out += controls_.place(rows + 1, 1);
      out += controls_.erase_below;
    }
  }
  next_ = Next::kChanges;

  for (int row = 1; row <= rows; ++row) {
    const std::size_t base = static_cast<std::size_t>(row - 1) * width;
    const std::string_view want = screen.row_text(top + row);
    std::size_t first = 0;
    while (first < width && shown_char(want[first]) == shown_[base + first]) ++first;
    if (first == width) continue;
    std::size_t last = width - 1;
    while (shown_char(want[last]) == shown_[base + last]) --last;
    out += controls_.place(row, static_cast<int>(first) + 1);
    for (std::size_t c = first; c <= last; ++c) {
      const char ch = shown_char(want[c]);
      out += ch;
      shown_[base + c] = ch;
    }
    cursor_row_ = 0;  // unknown after writing, the last column may defer a wrap
  }

  const int want_row = std::min(screen.cursor_row() - top, rows);
  const int want_column = std::min(screen.cursor_column(), columns);
  if (want_row != cursor_row_ || want_column != cursor_column_) {
    out += controls_.place(want_row, want_column);
    cursor_row_ = want_row;
    cursor_column_ = want_column;
  }
  return out;
}

std::string Renderer::parting() const {
  if (next_ != Next::kChanges) return {};
  const auto width = static_cast<std::size_t>(shown_columns_);
  int lowest = 0;
  for (int row = shown_rows_; row >= 1 && lowest == 0; --row) {
    const std::string_view text = std::string_view(shown_).substr(static_cast<std::size_t>(row - 1) * width, width);
    if (text.find_first_not_of(' ') != std::string_view::npos) lowest = row;
  }
  std::string out;
  if (lowest < painted_terminal_rows_) {
    out += controls_.place(lowest + 1, 1);
  } else {
    out += controls_.place(lowest, 1);
    out += "\r\n";
  }
  return out;
}

}  // namespace kestrand
