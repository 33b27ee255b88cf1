// The 80 x 25 text screen as the program sees it: a model of cells that holds
// the truth, with the two output services the program writes through.
//
// Console write service: window-relative cursor, current colour, line feed,
// carriage return, wrap and scroll inside the window.
// Formatted write service: whole screen, ignores the window, keeps each
// cell's colour, line feed to column 1 of the next row.
//
// Positions are (column, row) counted from 1. The cursor is kept in screen
// coordinates; move_cursor() takes window-relative ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kNormalColour = 7;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t colour = kNormalColour;
  bool operator==(const Cell&) const = default;
};

struct Window {
  int left = 1;
  int top = 1;
  int right = kColumns;
  int bottom = kRows;
  bool operator==(const Window&) const = default;
};

class Console {
 public:
  // Console write service.
  void clear_screen();                                        // the window, current colour; cursor to (1, 1)
  void set_window(int left, int top, int right, int bottom);  // invalid windows are ignored
  void move_cursor(int col, int row);                         // window-relative; outside the window: ignored
  void write(std::string_view text);
  void put(std::uint8_t ch);
  void clear_to_eol();          // cursor to the window's right edge
  void set_colour(int colour);  // 0..15

  // Formatted write service.
  void formatted(std::string_view text);

  // Inspection, for the front end and for tests.
  const Cell& cell(int col, int row) const { return cells_[row - 1][col - 1]; }
  std::string row_text(int row) const;         // the 80 character codes of a row
  int cursor_col() const { return cur_col_; }  // screen coordinates
  int cursor_row() const { return cur_row_; }
  Window window() const { return win_; }
  int colour() const { return colour_; }
  unsigned bells() const { return bells_; }

 private:
  void enter_window();  // a cursor left outside the window starts at its first cell
  void scroll_window();
  void scroll_screen();

  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int cur_col_ = 1;
  int cur_row_ = 1;
  Window win_{};
  int colour_ = kNormalColour;
  unsigned bells_ = 0;
};

}  // namespace platform
