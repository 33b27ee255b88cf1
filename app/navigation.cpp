#include "app/navigation.h"

#include "app/main_screen.h"
#include "app/value_display.h"
#include "edit/editing.h"
#include "help/help_guide.h"
#include "platform/services.h"
#include "record/read_write.h"
#include "record/working_record.h"

using namespace platform;

void process() {
  list = 1;
  for (;;) {
    while (list < 12) {
      if (list >= 1 && list <= 11) {
        const FieldPosition& f = kFieldPositions[list - 1];
        goto_xy(f.col, f.row);
        if (list <= 4) {
          col = static_cast<std::int16_t>(f.col);
          row = static_cast<std::int16_t>(f.row);
        }
        judgekey();
      }
      ++list;
    }
    list = 1;
  }
}

void judgekey() {
  const std::int16_t n = list;
  const int key = read_key();
  if (key == 0) {
    switch (read_key()) {
      case 0x3B:  // F1
        write_English();
        list = 0;
        return;
      case 0x3C:  // F2
        eeprom_1();
        redraw_main_screen();  // the guide leaves the screen cleared
        return;
      case 0x3E:  // F4
        read_English();
        list = 0;
        return;
      case 0x3F:  // F5
        value_inc();
        return;
      case 0x40:  // F6
        value_dec();
        return;
      case 0x48:  // Up
        list = static_cast<std::int16_t>(n - 3);
        return;
      case 0x4B:  // Left
        list = static_cast<std::int16_t>(n - 2);
        return;
      case 0x4D:  // Right
        return;
      case 0x50:  // Down
        list = n == 11 ? std::int16_t{11} : static_cast<std::int16_t>(n + 1);
        return;
      default: list = static_cast<std::int16_t>(n - 1); return;
    }
  }
  if (key >= 1 && key <= 11) {
    list = static_cast<std::int16_t>(key - 1);  // Ctrl+A to Ctrl+K choose the field by number
    return;
  }
  switch (key) {
    case 12:  // Ctrl+L
      list = 11;
      return;
    case 13:  // Enter
      return;
    case 14:  // Ctrl+N
      list = 13;
      return;
    case 15:  // Ctrl+O
      list = 8;
      return;
    case 16:  // Ctrl+P
      list = 12;
      return;
    case 27:  // Esc
      set_window(1, 1, 80, 25);
      clear_screen();
      program_end(0);
    case 32:  // SPACE
      spf_value();
      return;
    default: break;
  }
  if (key >= '0' && key <= '9') {
    if (n >= 1 && n <= 4) number_input(static_cast<std::int16_t>(key), loop1);
    if (n == 11) number_input(static_cast<std::int16_t>(key), static_cast<std::int16_t>(loop1 + 2));
    return;
  }
  list = static_cast<std::int16_t>(n - 1);
}
