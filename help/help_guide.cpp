/*
 * Shows a menu, reads one key and, for 1 to 5, replaces the menu with the chosen page. The pages
 * are static tables of positioned lines that one shared template prints, so a page routine neither
 * clears the screen nor waits for a key. The menu routine does both around it, and leaves a
 * cleared screen behind.
 */
#include "help/help_guide.h"

#include <cstdint>

#include "platform/services.h"

using namespace platform;

namespace {

struct Line {
  int col, row;
  const char* text;
};

// Each line at its position with the formatted write service, in the colour
// in force.
template <std::size_t N>
void page(const Line (&lines)[N]) {
  // Each line is placed by its own coordinates, so the line ends inside a text don't decide where
  // the next one goes. The text is passed as an argument, so a percent sign in it would print as
  // it is.
  for (const Line& l : lines) {
    goto_xy(l.col, l.row);
    formatted_write("%s", l.text);
  }
}

}  // namespace

void ConnectIndecate() {
  // Column 8 indents the first line of a paragraph; the others start at column 5.
  static constexpr Line kLines[] = {
      {8, 5, "  When accept peripheral interface adapter, include a piece \n\r"},
      {5, 6, "  of floppy disk, a peripheral box of writting code with 1  \n\r"},
      {5, 7, "  metre wire that there are two edge joint, which one is Db-25\n\r"},
      {5, 8, "  connect it on LPT of computer, the other is Db-6 header that \n\r"},
      {5, 9, "  will be connected KM-3390T pager,while writting code to pager\n\n\r"},
      {8, 11, "  Insert the attach floppy disk to computer, copy the file of disk\n\r"},
      {5, 12, "  to hard disk; execute KM-3390T.EXE,if connection is right,it will \n\r"},
      {5, 13, "  enter into Capload Window.\n\r"},
  };
  page(kLines);
}

void ExecuteStep() {
  static constexpr Line kLines[] = {
      {8, 10, "  Insert the attach floppy disk to computer, copy the file of disk\n\r"},
      {5, 11, "  to hard disk; execute KM-3390T.EXE,if connection is right,it will \n\r"},
      {5, 12, "  enter into Capload Window.\n\r"},
  };
  page(kLines);
}

void OperateWay() {
  static constexpr Line kLines[] = {
      {8, 10, "  Address--input any digit from 8-2097151 for Address, Input '0' it means \n\r"},
      {17, 11, "  that corresponding address is disable,\n\r"},
      {5, 12, "  enter into Capload Window.\n\r"},
  };
  page(kLines);
}

void NoteOption() {}
void ErrorIndicate() {}

void eeprom_1() {
  clear_screen();
  goto_xy(8, 2);
  console_write("       Welcom to read our CAPLOAD Guide     \n\n\r");
  console_write("       So that we can serve you better, Thanks !!!\n\n\r");
  console_write("                        CONTENT\n\n\r");
  console_write("  1 : Connect CapLoad with Computer.\n\r");
  console_write("  2 : Enter to display window\n\r");
  console_write("  3 : Operation Way\n\r");
  console_write("  4 : Note \n\r");
  console_write("  5 : Error Message \n\r");
  console_write("  ");
  console_write("  \n\n\r");
  formatted_write("Please input selection[ ]");
  // Puts the cursor on the blank between the brackets: the line feeds above add 13 rows to row 2,
  // giving row 15, and the prompt's 23 characters up to the bracket leave column 24. Changing the
  // menu text or its line count means changing these numbers.
  goto_xy(24, 15);
  const auto W_Key = static_cast<std::uint8_t>(read_key());
  if (W_Key >= '1' && W_Key <= '5') {
    formatted_write("%c", W_Key);
    clear_screen();
    switch (W_Key) {
      case '1': ConnectIndecate(); break;
      case '2': ExecuteStep(); break;
      case '3': OperateWay(); break;
      case '4': NoteOption(); break;
      default: ErrorIndicate(); break;
    }
  }
  // Reached for each choice: it holds the page, or the menu itself after a key outside 1 to 5,
  // until a second key.
  read_key();
  clear_screen();
}
