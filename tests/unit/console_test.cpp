// The text screen model against the rules of its two output services.
#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

using platform::Cell;
using platform::Console;

std::string cells(const Console& c, int col, int row, int n) { return c.row_text(row).substr(col - 1, n); }

TEST(ConsoleWrite, WritesInTheCurrentColourAtTheWindowRelativeCursor) {
  Console c;
  c.set_window(10, 5, 20, 8);
  c.set_colour(10);
  c.move_cursor(3, 2);
  c.write("ab");
  EXPECT_EQ(c.cell(12, 6), (Cell{'a', 10}));
  EXPECT_EQ(c.cell(13, 6), (Cell{'b', 10}));
  EXPECT_EQ(c.cursor_col(), 14);
  EXPECT_EQ(c.cursor_row(), 6);
}

TEST(ConsoleWrite, LineFeedKeepsTheColumnAndCarriageReturnGoesToTheWindowEdge) {
  Console c;
  c.set_window(10, 5, 20, 8);
  c.write("ab\nc\rd");
  EXPECT_EQ(cells(c, 10, 5, 2), "ab");
  EXPECT_EQ(c.cell(12, 6).ch, 'c');  // below the cell after "ab"
  EXPECT_EQ(c.cell(10, 6).ch, 'd');
}

TEST(ConsoleWrite, WrapsPastTheRightEdgeToTheWindowsNextRow) {
  Console c;
  c.set_window(10, 5, 13, 8);
  c.write("abcdef");
  EXPECT_EQ(cells(c, 10, 5, 5), "abcd ");
  EXPECT_EQ(cells(c, 10, 6, 2), "ef");
  EXPECT_EQ(c.cursor_col(), 12);
  EXPECT_EQ(c.cursor_row(), 6);
}

TEST(ConsoleWrite, ScrollsOnlyTheWindowPastItsBottomRow) {
  Console c;
  c.formatted("outside");  // row 1, not in the window
  c.set_window(10, 5, 13, 6);
  c.write("1111");
  c.write("2222");  // fills the bottom row; the wrap scrolls
  c.set_colour(4);
  c.write("33");
  EXPECT_EQ(cells(c, 10, 5, 4), "2222");
  EXPECT_EQ(cells(c, 10, 6, 4), "33  ");
  EXPECT_EQ(c.cell(13, 6), (Cell{' ', 7}));  // the scrolled-in row took the colour of its time
  EXPECT_EQ(cells(c, 1, 1, 7), "outside");
  EXPECT_EQ(c.cell(9, 5).ch, ' ');
  EXPECT_EQ(c.cell(14, 5).ch, ' ');
}

TEST(ConsoleWrite, ClearToEndOfLinePaintsToTheWindowEdgeAndKeepsTheCursor) {
  Console c;
  c.formatted(std::string(80, 'x'));
  c.set_window(1, 1, 40, 25);
  c.move_cursor(30, 1);
  c.set_colour(9);
  c.clear_to_eol();
  EXPECT_EQ(c.cell(29, 1), (Cell{'x', 7}));
  for (int col = 30; col <= 40; ++col) EXPECT_EQ(c.cell(col, 1), (Cell{' ', 9})) << col;
  EXPECT_EQ(c.cell(41, 1), (Cell{'x', 7}));
  EXPECT_EQ(c.cursor_col(), 30);
}

TEST(ConsoleWrite, ClearScreenClearsTheWindowAndHomesTheCursor) {
  Console c;
  for (int r = 0; r < 25; ++r) c.formatted(std::string(80, '#'));
  c.set_window(5, 5, 10, 6);
  c.set_colour(2);
  c.clear_screen();
  EXPECT_EQ(c.cell(5, 5), (Cell{' ', 2}));
  EXPECT_EQ(c.cell(10, 6), (Cell{' ', 2}));
  EXPECT_EQ(c.cell(4, 5).ch, '#');
  EXPECT_EQ(c.cell(11, 6).ch, '#');
  EXPECT_EQ(c.cursor_col(), 5);
  EXPECT_EQ(c.cursor_row(), 5);
}

TEST(ConsoleWrite, WindowAndCursorRules) {
  Console c;
  c.set_window(29, 5, 38, 6);
  EXPECT_EQ(c.cursor_col(), 29);  // a new window puts the cursor on its first cell
  EXPECT_EQ(c.cursor_row(), 5);
  c.move_cursor(2, 2);
  c.move_cursor(11, 1);  // outside the window: ignored
  c.move_cursor(1, 3);
  c.move_cursor(0, 1);
  EXPECT_EQ(c.cursor_col(), 30);
  EXPECT_EQ(c.cursor_row(), 6);
  c.set_window(0, 1, 80, 25);  // invalid windows change nothing
  c.set_window(10, 1, 9, 25);
  c.set_window(1, 1, 81, 25);
  EXPECT_EQ(c.window(), (platform::Window{29, 5, 38, 6}));
}

TEST(ConsoleWrite, BellRingsAndLeavesNoCell) {
  Console c;
  c.write("a\ab");
  EXPECT_EQ(c.bells(), 1u);
  EXPECT_EQ(cells(c, 1, 1, 3), "ab ");
}

TEST(FormattedWrite, IgnoresTheWindowAndKeepsEachCellsColour) {
  Console c;
  c.set_colour(10);
  c.clear_screen();  // every cell colour 10
  c.set_colour(9);
  c.set_window(29, 5, 31, 6);
  c.formatted("1234567");
  EXPECT_EQ(cells(c, 29, 5, 7), "1234567");  // runs past the window's right edge
  EXPECT_EQ(c.cell(35, 5), (Cell{'7', 10}));
  EXPECT_EQ(c.cursor_col(), 36);
}

TEST(FormattedWrite, LineFeedStartsTheNextRowAtColumnOneAndTextWrapsPastColumn80) {
  Console c;
  c.set_window(10, 10, 20, 12);
  c.move_cursor(5, 1);
  c.formatted("a\nb");
  EXPECT_EQ(c.cell(14, 10).ch, 'a');
  EXPECT_EQ(c.cell(1, 11).ch, 'b');
  Console d;
  d.formatted(std::string(79, '-') + "xy");
  EXPECT_EQ(d.cell(80, 1).ch, 'x');
  EXPECT_EQ(d.cell(1, 2).ch, 'y');
}

TEST(FormattedWrite, ScrollsTheWholeScreenPastRow25) {
  Console c;
  c.formatted("top\n");
  c.move_cursor(1, 25);
  c.formatted("last\nnew");
  EXPECT_EQ(cells(c, 1, 24, 4), "last");
  EXPECT_EQ(cells(c, 1, 25, 3), "new");
  EXPECT_EQ(cells(c, 1, 1, 3), "   ");  // "top" scrolled off
}

}  // namespace
