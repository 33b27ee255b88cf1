#include "platform/console.h"

namespace platform {

namespace {
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
}  // namespace

void Console::clear_screen() {
  for (int r = win_.top; r <= win_.bottom; ++r)
    for (int c = win_.left; c <= win_.right; ++c) cells_[r - 1][c - 1] = Cell{' ', static_cast<std::uint8_t>(colour_)};
  cur_col_ = win_.left;
  cur_row_ = win_.top;
}

void Console::set_window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) return;
  win_ = Window{left, top, right, bottom};
  cur_col_ = left;
  cur_row_ = top;
}

void Console::move_cursor(int col, int row) {
  const int c = win_.left + col - 1;
  const int r = win_.top + row - 1;
  if (c < win_.left || c > win_.right || r < win_.top || r > win_.bottom) return;
  cur_col_ = c;
  cur_row_ = r;
}

void Console::enter_window() {
  if (cur_col_ < win_.left || cur_col_ > win_.right || cur_row_ < win_.top || cur_row_ > win_.bottom) {
    cur_col_ = win_.left;
    cur_row_ = win_.top;
  }
}

void Console::scroll_window() {
  for (int r = win_.top; r < win_.bottom; ++r)
    for (int c = win_.left; c <= win_.right; ++c) cells_[r - 1][c - 1] = cells_[r][c - 1];
  for (int c = win_.left; c <= win_.right; ++c)
    cells_[win_.bottom - 1][c - 1] = Cell{' ', static_cast<std::uint8_t>(colour_)};
}

void Console::scroll_screen() {
  for (int r = 0; r + 1 < kRows; ++r) cells_[r] = cells_[r + 1];
  for (auto& c : cells_[kRows - 1]) c.ch = ' ';
}

void Console::write(std::string_view text) {
  for (char ch : text) put(static_cast<std::uint8_t>(ch));
}

void Console::put(std::uint8_t ch) {
  enter_window();
  switch (ch) {
    case kBell: ++bells_; return;
    case kBackspace:
      if (cur_col_ > win_.left) --cur_col_;
      return;
    case kCarriageReturn: cur_col_ = win_.left; return;
    case kLineFeed: break;
    default:
      cells_[cur_row_ - 1][cur_col_ - 1] = Cell{ch, static_cast<std::uint8_t>(colour_)};
      if (++cur_col_ <= win_.right) return;
      cur_col_ = win_.left;
      break;
  }
  // Line feed, or a wrap past the right edge: next row, scrolling at the bottom.
  if (++cur_row_ > win_.bottom) {
    scroll_window();
    cur_row_ = win_.bottom;
  }
}

void Console::clear_to_eol() {
  enter_window();
  for (int c = cur_col_; c <= win_.right; ++c)
    cells_[cur_row_ - 1][c - 1] = Cell{' ', static_cast<std::uint8_t>(colour_)};
}

void Console::set_colour(int colour) { colour_ = colour & 0x0F; }

void Console::formatted(std::string_view text) {
  for (char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    bool next_row = false;
    switch (ch) {
      case kBell: ++bells_; break;
      case kBackspace:
        if (cur_col_ > 1) --cur_col_;
        break;
      case kCarriageReturn: cur_col_ = 1; break;
      case kLineFeed:
        cur_col_ = 1;
        next_row = true;
        break;
      default:
        cells_[cur_row_ - 1][cur_col_ - 1].ch = ch;
        if (++cur_col_ > kColumns) {
          cur_col_ = 1;
          next_row = true;
        }
    }
    if (next_row && ++cur_row_ > kRows) {
      scroll_screen();
      cur_row_ = kRows;
    }
  }
}

std::string Console::row_text(int row) const {
  std::string s;
  s.reserve(kColumns);
  for (const Cell& c : cells_[row - 1]) s.push_back(static_cast<char>(c.ch));
  return s;
}

}  // namespace platform
