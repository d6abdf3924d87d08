#include "console/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/renderer.h"
#include "errors/catalogue.h"
#include "errors/error.h"
#include "errors/fatal.h"

namespace kestrand {
namespace {

std::string row(const Screen& s, int r) { return std::string(s.row_text(r)); }

std::string padded(std::string text, std::size_t width = 80) {
  text.resize(width, ' ');
  return text;
}

// As the program draws its lines: the cursor to column 1 of `r`, the text
// with a line end.
void line_at(Screen& s, int r, std::string_view text) {
  s.place_cursor(r, 1);
  s.print_line(text);
}

// The three menu lines at rows 8, 10 and 12.
void draw_menu(Screen& s) {
  line_at(s, 8, "1 > CONVERT CUSTOMER FILE");
  line_at(s, 10, "2 > CONVERT PRODUCTS FILE");
  line_at(s, 12, "3 > CONVERT INVOICES FILE");
}

struct CursorCase {
  const char* name;
  std::function<void(Screen&)> act;
  int row;
  int column;
};

TEST(Screen, CursorAfterPrinting) {
  const CursorCase cases[] = {
      {"print line at row 8 moves to the next row",
       [](Screen& s) { s.place_cursor(8, 1); s.print_line("1 > CONVERT CUSTOMER FILE"); }, 9, 1},
      {"a text that does not fit starts on a new line",
       [](Screen& s) { s.place_cursor(5, 75); s.print_text("0123456789"); }, 6, 11},
      {"a text that just fits stays on the line",
       [](Screen& s) { s.place_cursor(5, 71); s.print_text("0123456789"); }, 5, 81},
      {"column 80 leaves the cursor past the right edge",
       [](Screen& s) { s.place_cursor(23, 80); s.print_text("."); }, 23, 81},
      {"the character after the right edge wraps",
       [](Screen& s) { s.place_cursor(23, 80); s.print_text("."); s.print_text("."); }, 24, 2},
      {"a full line then a line end makes no empty line",
       [](Screen& s) { s.place_cursor(3, 1); s.print_line(std::string(80, 'x')); }, 4, 1},
      {"a text longer than a line printed in column 1 fills on",
       [](Screen& s) { s.place_cursor(3, 1); s.print_text(std::string(100, 'x')); }, 4, 21},
      {"an empty text prints nothing",
       [](Screen& s) { s.place_cursor(7, 80); s.print_text(""); }, 7, 80},
      {"a line end on the bottom row goes to row 24",
       [](Screen& s) { s.place_cursor(25, 1); s.print_line("x"); }, 24, 1},
      {"clear puts the cursor home",
       [](Screen& s) { s.place_cursor(12, 40); s.clear(); }, 1, 1},
  };
  for (const auto& c : cases) {
    Screen s;
    c.act(s);
    EXPECT_EQ(s.cursor_row(), c.row) << c.name;
    EXPECT_EQ(s.cursor_column(), c.column) << c.name;
  }
}

TEST(Screen, PlacingOffTheScreenRaisesFiveAndKeepsTheCursor) {
  const int bad[][2] = {{26, 1}, {0, 1}, {1, 0}, {1, 81}, {-3, 5}};
  for (const auto& place : bad) {
    Screen s;
    s.place_cursor(4, 9);
    try {
      s.place_cursor(place[0], place[1]);
      ADD_FAILURE() << "no error for " << place[0] << "," << place[1];
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kIllegalFunctionCall);
    }
    EXPECT_EQ(s.cursor_row(), 4);
    EXPECT_EQ(s.cursor_column(), 9);
  }
  Screen s;
  s.place_cursor(25, 1);  // the bottom row can be placed on
  s.place_cursor(25, 80);
}

TEST(Screen, ScrollingMovesRowsOneTo24AndKeepsTheBottomRow) {
  Screen s;
  s.place_cursor(1, 1);
  s.print_text("first");
  s.place_cursor(2, 1);
  s.print_text("second");
  s.place_cursor(25, 1);
  s.print_text("bottom");
  s.place_cursor(24, 1);
  s.print_line("last scroll row");
  EXPECT_EQ(row(s, 1), padded("second"));
  EXPECT_EQ(row(s, 23), padded("last scroll row"));
  EXPECT_EQ(row(s, 24), padded(""));
  EXPECT_EQ(row(s, 25), padded("bottom"));
  EXPECT_EQ(s.cursor_row(), 24);
}

TEST(Screen, ProgressMarksFillRow23ThenScroll) {
  Screen s;
  s.place_cursor(22, 1);
  s.print_line("CONVERTING INVOICES");
  for (int i = 0; i < 81; ++i) s.print_text(".");
  EXPECT_EQ(row(s, 23), std::string(80, '.'));
  EXPECT_EQ(row(s, 24), padded("."));
  EXPECT_EQ(row(s, 22), padded("CONVERTING INVOICES"));  // nothing scrolled yet
  for (int i = 81; i < 161; ++i) s.print_text(".");
  // The 161st mark scrolls once and lands at row 24, column 1.
  EXPECT_EQ(row(s, 21), padded("CONVERTING INVOICES"));
  EXPECT_EQ(row(s, 22), std::string(80, '.'));
  EXPECT_EQ(row(s, 23), std::string(80, '.'));
  EXPECT_EQ(row(s, 24), padded("."));
}

TEST(Screen, ClearBlanksEveryRowIncludingTheBottom) {
  Screen s;
  s.place_cursor(25, 1);
  s.print_text("bottom");
  s.place_cursor(3, 3);
  s.print_text("x");
  s.clear();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(s, r), padded("")) << r;
}

TEST(Screen, RedirectedOutputWritesBytesAndLeavesTheGrid) {
  Screen s(25, 80, /*redirected=*/true);
  s.clear();
  s.place_cursor(8, 1);
  s.print_line("1 > CONVERT CUSTOMER FILE");
  EXPECT_EQ(s.take_output(), "1 > CONVERT CUSTOMER FILE\r\n");
  EXPECT_EQ(row(s, 8), padded(""));
  EXPECT_EQ(s.output_column(), 1);

  // Marks wrap by the output column: a line end before the 81st.
  for (int i = 0; i < 81; ++i) s.print_text(".");
  EXPECT_EQ(s.take_output(), std::string(80, '.') + "\r\n.");
  // The fit rule applies to the output column, whatever the cursor says.
  s.place_cursor(1, 1);
  s.print_text(std::string(80, 'y'));
  EXPECT_EQ(s.take_output(), "\r\n" + std::string(80, 'y'));
}

TEST(Screen, SmallerGridScrollsItsOwnLastRowButOne) {
  Screen s(10, 40);
  EXPECT_THROW(s.place_cursor(12, 1), Error);
  s.place_cursor(2, 1);
  s.print_text("second");
  s.place_cursor(9, 1);
  s.print_line("x");
  EXPECT_EQ(s.cursor_row(), 9);
  EXPECT_EQ(s.row_text(1).substr(0, 6), "second");  // scrolled once
  s.place_cursor(10, 40);
  s.print_text("zz");  // does not fit: new line first
  EXPECT_EQ(s.cursor_row(), 9);
}

TEST(Renderer, FirstFramePaintsEverythingLaterFramesOnlyChanges) {
  Screen s;
  s.clear();
  Renderer r;
  const std::string first = r.frame(s);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(r.frame(s), "");  // nothing changed, cursor already in place

  s.place_cursor(10, 1);
  s.print_line("2 > CONVERT PRODUCTS FILE");
  const std::string second = r.frame(s);
  EXPECT_EQ(second, "\x1b[10;1H2 > CONVERT PRODUCTS FILE\x1b[11;1H");

  // Only the changed span of a row is written again.
  s.place_cursor(10, 5);
  s.print_text("K");
  EXPECT_EQ(r.frame(s), "\x1b[10;5HK\x1b[10;6H");
}

TEST(Renderer, CursorPastTheRightEdgeIsShownInColumn80) {
  Screen s;
  Renderer r;
  (void)r.frame(s);
  s.place_cursor(23, 80);
  s.print_text(".");
  EXPECT_EQ(r.frame(s), "\x1b[23;80H.\x1b[23;80H");
}

TEST(Renderer, RepaintAfterResizeClipsToTheTerminal) {
  Screen s;
  s.place_cursor(20, 1);
  s.print_text("row twenty");
  Renderer r;
  (void)r.frame(s);
  r.repaint(12, 40);
  const std::string frame = r.frame(s);
  EXPECT_EQ(frame.find("\x1b[2J"), std::string::npos);  // rows are written over, not cleared
  EXPECT_EQ(frame.find("row twenty"), std::string::npos);
  EXPECT_EQ(frame.find("\x1b[20;"), std::string::npos);
}

TEST(GridForTerminal, TheTerminalsSizeButNeverLessThan25By80) {
  struct Case {
    int rows, columns;
    int grid_rows, grid_columns;
  };
  const Case cases[] = {
      {25, 80, 25, 80},    {15, 80, 25, 80},   {20, 60, 25, 80},   {10, 40, 25, 80},
      {30, 100, 30, 100},  {24, 132, 25, 132}, {50, 40, 50, 80},   {0, 0, 25, 80},  // size unknown
      // Beyond the largest grid: the grid is the largest, and the terminal
      // shows it in its top-left part.
      {500, 1000, 500, 1000}, {501, 1001, 500, 1000}, {65535, 65535, 500, 1000}, {40000, 60000, 500, 1000},
      {10000, 10000, 500, 1000}, {25, 65535, 25, 1000}, {65535, 80, 500, 80},
  };
  for (const Case& c : cases) {
    const GridSize grid = grid_for_terminal(c.rows, c.columns);
    EXPECT_EQ(grid.rows, c.grid_rows) << c.rows << "x" << c.columns;
    EXPECT_EQ(grid.columns, c.grid_columns) << c.rows << "x" << c.columns;
  }
}

// Bytes written as a stream land where a terminal would put them.
TEST(Screen, StreamBytesLandAsOnATerminal) {
  struct Case {
    const char* name;
    int row, column;  // the cursor before
    std::string bytes;
    std::vector<std::pair<int, std::string>> rows;  // rows after, blank-padded
    int cursor_row, cursor_column;
    std::uint64_t scrolls;
  };
  const std::string report = fatal_report("File not found", 210, Site{2, 0x10});
  const std::string report_text = report.substr(2, report.size() - 4);
  const std::string prompt(catalogue::kEndPrompt);
  const Case cases[] = {
      {"the report under the menu, then the prompt and its line end", 13, 1,
       report + "\r\n" + prompt + "\r\n",
       {{13, ""}, {14, report_text}, {15, ""}, {16, prompt}, {17, ""}}, 17, 1, 0},
      {"LF keeps the column", 5, 10, "\n", {}, 6, 10, 0},
      {"CR goes to column 1 and text overwrites", 3, 1, "abc\rX", {{3, "Xbc"}}, 3, 2, 0},
      {"no new line first for a text longer than the room left", 6, 75, "0123456789",
       {{6, std::string(74, ' ') + "012345"}, {7, "6789"}}, 7, 5, 0},
      {"a text up to the right edge leaves the cursor past it", 4, 79, "ab",
       {{4, std::string(78, ' ') + "ab"}, {5, ""}}, 4, 81, 0},
      {"a LF past the right edge keeps the last column", 4, 79, "ab\n", {}, 5, 80, 0},
      {"a LF on the bottom row scrolls the whole grid", 25, 1, "\r\nnext",
       {{1, "row 2"}, {2, ""}, {23, "row 24"}, {24, "row 25"}, {25, "next"}}, 25, 5, 1},
      {"a wrap on the bottom row scrolls the whole grid", 25, 80, "xy",
       {{1, "row 2"}, {24, "row 25" + std::string(73, ' ') + "x"}, {25, "y"}}, 25, 2, 1},
      {"the report from row 24 scrolls the whole grid once", 24, 1, report,
       {{1, "row 2"}, {23, "row 24"}, {24, report_text}, {25, ""}}, 25, 1, 1},
      {"control bytes other than CR and LF take no cell", 3, 1, "a\a\tb\x1b", {{3, "ab"}}, 3, 3, 0},
  };
  for (const Case& c : cases) {
    Screen s;  // rows 1, 2, 24 and 25 hold "row N", the others are blank
    for (const int r : {1, 2, 24, 25}) {
      s.place_cursor(r, 1);
      s.print_text("row " + std::to_string(r));
    }
    s.place_cursor(c.row, c.column);
    s.write_stream(c.bytes);
    for (const auto& [r, text] : c.rows) EXPECT_EQ(row(s, r), padded(text)) << c.name << ", row " << r;
    EXPECT_EQ(s.cursor_row(), c.cursor_row) << c.name;
    EXPECT_EQ(s.cursor_column(), c.cursor_column) << c.name;
    // Row 1 moved up out of the grid exactly when it scrolled.
    EXPECT_EQ(row(s, 1), padded(c.scrolls == 0 ? "row 1" : "row 2")) << c.name;
  }
}

TEST(Screen, RedirectedStreamBytesGoOutUnchanged) {
  Screen s(25, 80, /*redirected=*/true);
  s.print_text("1 > CONVERT CUSTOMER FILE");
  const std::string report = fatal_report("File not found", 210, Site{2, 0x10});
  s.write_stream(report);
  EXPECT_EQ(s.take_output(), "1 > CONVERT CUSTOMER FILE" + report);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(s, r), padded("")) << r;
  EXPECT_EQ(s.output_column(), 1);
}

// A terminal that reads what the renderer sends the way a strict terminal
// does: cursor placing, erasing to the end of the line and of the screen,
// clearing, CR, LF, and printing with the deferred wrap at the right edge
// (the cursor stays on the last column until the next character, and an
// erase there takes that column). A place off the terminal is a fault:
// terminals clamp it silently.
class FakeTerminal {
 public:
  FakeTerminal(int rows, int columns, char fill = '#')
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), fill)) {}

  // The window is resized; like tmux, it keeps what fits and fills the rest.
  void resize(int rows, int columns, char fill = '#') {
    cells_.resize(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), fill));
    for (auto& line : cells_) line.resize(static_cast<std::size_t>(columns), fill);
    rows_ = rows;
    columns_ = columns;
    row_ = std::min(row_, rows);
    column_ = std::min(column_, columns);
    wrap_pending_ = false;
  }

  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\r') {
        column_ = 1;
        wrap_pending_ = false;
      } else if (c == '\n') {
        line_feed();
        wrap_pending_ = false;
      } else if (c == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "not a control sequence at " << i;
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        ASSERT_LT(end, bytes.size());
        control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end;
      } else {
        ASSERT_GE(static_cast<unsigned char>(c), 0x20) << "control byte " << int(c);
        if (wrap_pending_) {
          column_ = 1;
          line_feed();
          wrap_pending_ = false;
        }
        cell(row_, column_) = c;
        if (column_ == columns_) wrap_pending_ = true;
        else ++column_;
      }
    }
  }

  std::string row_text(int row) const { return cells_[static_cast<std::size_t>(row - 1)]; }
  int row() const { return row_; }
  int column() const { return column_; }
  int clears() const { return clears_; }
  int scrolled() const { return scrolled_; }

 private:
  char& cell(int row, int column) {
    return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
  void line_feed() {
    if (row_ < rows_) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(static_cast<std::size_t>(columns_), ' ');
    ++scrolled_;
  }
  void erase_line_from(int row, int column) {
    for (int c = column; c <= columns_; ++c) cell(row, c) = ' ';
  }
  void control(std::string_view parameters, char final_byte) {
    wrap_pending_ = false;
    switch (final_byte) {
      case 'H': {
        int row = 1;
        int column = 1;
        if (!parameters.empty()) {
          const std::size_t semi = parameters.find(';');
          ASSERT_NE(semi, std::string_view::npos) << parameters;
          row = std::stoi(std::string(parameters.substr(0, semi)));
          column = std::stoi(std::string(parameters.substr(semi + 1)));
        }
        EXPECT_TRUE(row >= 1 && row <= rows_ && column >= 1 && column <= columns_)
            << "cursor placed off a terminal of " << rows_ << "x" << columns_ << ": " << row << ";" << column;
        row_ = std::clamp(row, 1, rows_);
        column_ = std::clamp(column, 1, columns_);
        break;
      }
      case 'K':
        ASSERT_EQ(parameters, "");
        erase_line_from(row_, column_);
        break;
      case 'J':
        if (parameters == "2") {
          for (int r = 1; r <= rows_; ++r) erase_line_from(r, 1);
          ++clears_;
        } else {
          ASSERT_EQ(parameters, "");
          erase_line_from(row_, column_);
          for (int r = row_ + 1; r <= rows_; ++r) erase_line_from(r, 1);
        }
        break;
      case 'm':
        break;
      default:
        ADD_FAILURE() << "unexpected control sequence ending in " << final_byte;
    }
  }

  int rows_;
  int columns_;
  std::vector<std::string> cells_;
  int row_ = 1;
  int column_ = 1;
  bool wrap_pending_ = false;
  int clears_ = 0;
  int scrolled_ = 0;
};

// The screen after the three conversions of the examples, with a row of
// marks that fills the 80 columns and one mark under it.
Screen converted_screen(int rows = 25, int columns = 80) {
  Screen s(rows, columns);
  s.clear();
  draw_menu(s);
  line_at(s, 18, "CUSTOMER FILE CONVERTED");
  line_at(s, 20, "PRODUCTS FILE CONVERTED");
  line_at(s, 22, "INVOICES FILE CONVERTED");
  s.place_cursor(23, 1);
  for (int i = 0; i < 81; ++i) s.print_text(".");
  return s;
}

// The terminal shows the model's top-left part and blanks elsewhere.
void expect_shows(const FakeTerminal& t, int rows, int columns, const Screen& s, const std::string& name) {
  for (int r = 1; r <= rows; ++r) {
    std::string want = r <= s.rows() ? row(s, r) : "";
    want.resize(static_cast<std::size_t>(columns), ' ');
    EXPECT_EQ(t.row_text(r), want) << name << ", row " << r;
  }
}

TEST(Renderer, EveryFrameStaysInsideTheTerminalFromTheFirstOn) {
  const int sizes[][2] = {{25, 80}, {15, 80}, {20, 60}, {10, 40}, {30, 100}, {24, 132}};
  for (const auto& size : sizes) {
    const std::string name = std::to_string(size[0]) + "x" + std::to_string(size[1]);
    const GridSize grid = grid_for_terminal(size[0], size[1]);
    Screen s = converted_screen(grid.rows, grid.columns);
    FakeTerminal t(size[0], size[1]);
    Renderer r(size[0], size[1]);
    t.feed(r.frame(s));
    expect_shows(t, size[0], size[1], s, name);
    // The model's cursor, or the nearest place inside the terminal.
    EXPECT_EQ(t.row(), std::min(s.cursor_row(), size[0])) << name;
    EXPECT_EQ(t.column(), std::min(s.cursor_column(), std::min(size[1], s.columns()))) << name;
    EXPECT_EQ(t.scrolled(), 0) << name;

    // Later frames: the marks scroll the model's rows 1 to 24.
    for (int i = 0; i < 120; ++i) {
      s.print_text(".");
      t.feed(r.frame(s));
    }
    expect_shows(t, size[0], size[1], s, name + " after the marks");
    EXPECT_EQ(t.scrolled(), 0) << name;
  }
}

TEST(Renderer, RepaintWritesOverEveryRowWithoutClearing) {
  // Each terminal is resized from 25x80 to the new size and left full of
  // foreign characters (another program's output after a stop, say).
  const int sizes[][2] = {{25, 80}, {30, 100}, {15, 60}, {30, 60}, {20, 120}};
  for (const auto& size : sizes) {
    const std::string name = "repainted at " + std::to_string(size[0]) + "x" + std::to_string(size[1]);
    Screen s = converted_screen();
    s.place_cursor(5, 1);
    s.print_text(std::string(80, 'w'));  // a full row: its last column must stay
    FakeTerminal t(25, 80);
    Renderer r(25, 80);
    t.feed(r.frame(s));
    EXPECT_EQ(t.clears(), 1) << name;
    t.resize(size[0], size[1]);
    for (int row = 1; row <= size[0]; ++row) t.feed("\x1b[" + std::to_string(row) + ";1H" + std::string(static_cast<std::size_t>(size[1]), '#'));
    r.repaint(size[0], size[1]);
    const std::string frame = r.frame(s);
    EXPECT_EQ(frame.find("\x1b[2J"), std::string::npos) << name;
    t.feed(frame);
    EXPECT_EQ(t.clears(), 1) << name;
    EXPECT_EQ(t.scrolled(), 0) << name;
    expect_shows(t, size[0], size[1], s, name);
    EXPECT_EQ(r.frame(s), "") << name;  // nothing left to do
  }
}

TEST(Renderer, PartingLeavesTheCursorBelowTheLowestRowShownWithText) {
  struct Case {
    const char* name;
    int rows, columns;        // the terminal
    int grid_rows;            // the model, 80 columns wide
    std::function<void(Screen&)> draw;
    int cursor_row;           // where the cursor is left, in column 1
    int scrolled;
    int moved_row;            // a row that holds `moved_text` at the end
    const char* moved_text;
  };
  const auto menu = [](Screen& s) { draw_menu(s); };
  const auto converted = [](Screen& s) {
    draw_menu(s);
    line_at(s, 22, "INVOICES FILE CONVERTED");
  };
  const Case cases[] = {
      {"the menu", 25, 80, 25, menu, 13, 0, 8, "1 > CONVERT CUSTOMER FILE"},
      {"a message on row 22 of 25", 25, 80, 25, converted, 23, 0, 22, "INVOICES FILE CONVERTED"},
      {"text on the bottom row of the terminal scrolls once", 22, 80, 25, converted, 22, 1, 21,
       "INVOICES FILE CONVERTED"},
      {"rows past the terminal's bottom do not count", 15, 80, 25, converted, 13, 0, 12,
       "3 > CONVERT INVOICES FILE"},
      {"the menu's row 10 on a terminal of 10 rows", 10, 80, 25, menu, 10, 1, 9, "2 > CONVERT PRODUCTS FILE"},
      {"a terminal taller than the model", 30, 80, 25,
       [](Screen& s) { s.place_cursor(25, 1); s.print_text("bottom"); }, 26, 0, 25, "bottom"},
      {"a blank screen", 25, 80, 25, [](Screen&) {}, 1, 0, 1, ""},
  };
  for (const Case& c : cases) {
    Screen s(c.grid_rows, 80);
    c.draw(s);
    FakeTerminal t(c.rows, c.columns);
    Renderer r(c.rows, c.columns);
    EXPECT_EQ(r.parting(), "") << c.name << ": nothing drawn yet";
    t.feed(r.frame(s));
    t.feed(r.parting());
    EXPECT_EQ(t.row(), c.cursor_row) << c.name;
    EXPECT_EQ(t.column(), 1) << c.name;
    EXPECT_EQ(t.scrolled(), c.scrolled) << c.name;
    EXPECT_EQ(t.row_text(c.moved_row), padded(c.moved_text, static_cast<std::size_t>(c.columns))) << c.name;
  }
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

// While the end prompt waits, a short terminal shows the rows down to the
// cursor, so the report and the prompt are seen; otherwise its top part.
TEST(Renderer, ShortTerminalKeepsTheReportInViewWhileThePromptWaits) {
  Screen s = converted_screen();
  s.place_cursor(24, 1);
  s.write_stream("\r\nFile not found in line 710 of module KESTRAND at address 0002:0010\r\n");
  s.write_stream("\r\nHit any key to return to system");
  FakeTerminal t(15, 80);
  Renderer r(15, 80);
  t.feed(r.frame(s));
  for (int r15 = 1; r15 <= 15; ++r15) EXPECT_EQ(t.row_text(r15), row(s, r15)) << r15;  // the top part first

  r.keep_cursor_in_view(true);
  t.feed(r.frame(s));
  const int top = s.cursor_row() - 15;
  for (int r15 = 1; r15 <= 15; ++r15) EXPECT_EQ(t.row_text(r15), row(s, top + r15)) << r15;
  EXPECT_EQ(t.row(), 15);
  EXPECT_EQ(t.row_text(15).substr(0, 31), "Hit any key to return to system");
  EXPECT_EQ(t.clears(), 1);
  EXPECT_EQ(t.scrolled(), 0);
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

// A terminal that reports an absurd size gets the largest grid, drawn in its
// top-left part: the model's arithmetic stays in range and the frames are
// as large as that grid's, whatever the terminal says.
TEST(Renderer, AHugeReportedSizeDrawsTheLargestGrid) {
  const int sizes[][2] = {{65535, 65535}, {40000, 60000}, {10000, 10000}};
  for (const auto& size : sizes) {
    const std::string name = std::to_string(size[0]) + "x" + std::to_string(size[1]);
    const GridSize grid = grid_for_terminal(size[0], size[1]);
    Screen s(grid.rows, grid.columns);
    EXPECT_EQ(s.rows(), Screen::kMaxRows) << name;
    EXPECT_EQ(s.columns(), Screen::kMaxColumns) << name;
    s.clear();
    draw_menu(s);
    s.place_cursor(Screen::kMaxRows, Screen::kMaxColumns);
    s.print_text("z");  // the last cell of the grid
    EXPECT_EQ(s.row_text(Screen::kMaxRows).back(), 'z') << name;
    Renderer r(size[0], size[1]);
    const std::string first = r.frame(s);
    EXPECT_NE(first.find("\x1b[8;1H1 > CONVERT CUSTOMER FILE"), std::string::npos) << name;
    EXPECT_NE(first.find("\x1b[500;1000Hz"), std::string::npos) << name;
    r.repaint(size[0], size[1]);
    const std::string repaint = r.frame(s);
    // Every row of the grid written over, the rest of the terminal erased once.
    EXPECT_LT(repaint.size(), static_cast<std::size_t>(Screen::kMaxRows) * 16 + 2 * Screen::kMaxColumns) << name;
    EXPECT_NE(repaint.find("\x1b[501;1H\x1b[J"), std::string::npos) << name;
  }
  Screen direct(65535, 65535);
  EXPECT_EQ(direct.rows(), Screen::kMaxRows);
  EXPECT_EQ(direct.columns(), Screen::kMaxColumns);
  EXPECT_THROW(direct.place_cursor(Screen::kMaxRows + 1, 1), Error);
}

}  // namespace
}  // namespace kestrand
