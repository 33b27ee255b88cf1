#include "status/status_line.h"

#include "platform/services.h"

using namespace platform;

void paint_row(int row, int colour, const char* text) {
  goto_xy(1, row);
  set_colour(colour);
  clear_eol();
  formatted_write("%s", text);
}

void paint_error_row(int row, const char* text) {
  paint_row(row, kErrorColour, text);
  set_colour(kNormalColour);
}

void clear_row(int row) {
  goto_xy(1, row);
  clear_eol();
}

// Like the PC's own disk errors, it interrupts whatever the program does, so
// that no "Write OK!" stands for a pager that is not on the disk.
void paint_save_error(const std::string& reason) {
  const Console& c = *installed().console;
  const Window w = c.window();
  const int col = c.cursor_col(), row = c.cursor_row(), colour = c.colour();
  set_window(1, 1, kColumns, kRows);
  const std::string text = "   ERROR !  The pager file was not saved: " + reason;
  paint_row(kStatusRow, kErrorColour, text.substr(0, kColumns - 1).c_str());
  console_put(7);
  set_colour(colour);
  set_window(w.left, w.top, w.right, w.bottom);
  goto_xy(col - w.left + 1, row - w.top + 1);
}
