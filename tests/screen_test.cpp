#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/renderer.h"
#include "errors/error.h"

namespace kestrand {
namespace {

std::string row(const Screen& s, int r) { return std::string(s.row_text(r)); }

std::string padded(std::string text, std::size_t width = 80) {
  text.resize(width, ' ');
  return text;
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
  EXPECT_EQ(s.scroll_count(), 1u);
  EXPECT_EQ(s.cursor_row(), 24);
}

TEST(Screen, ProgressMarksFillRow23ThenScroll) {
  Screen s;
  s.place_cursor(22, 1);
  s.print_line("CONVERTING INVOICES");
  for (int i = 0; i < 81; ++i) s.print_text(".");
  EXPECT_EQ(row(s, 23), std::string(80, '.'));
  EXPECT_EQ(row(s, 24), padded("."));
  EXPECT_EQ(s.scroll_count(), 0u);
  for (int i = 81; i < 161; ++i) s.print_text(".");
  // The 161st mark scrolls once and lands at row 24, column 1.
  EXPECT_EQ(s.scroll_count(), 1u);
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
  s.place_cursor(9, 1);
  s.print_line("x");
  EXPECT_EQ(s.cursor_row(), 9);
  EXPECT_EQ(s.scroll_count(), 1u);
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
  EXPECT_NE(frame.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(frame.find("row twenty"), std::string::npos);
  EXPECT_EQ(frame.find("\x1b[20;"), std::string::npos);
}

}  // namespace
}  // namespace kestrand
