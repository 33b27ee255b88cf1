#include "app/main_screen.h"

#include <string>

#include "platform/services.h"
#include "status/status_line.h"

using namespace platform;

const FieldPosition kFieldPositions[11] = {
    {29, 5},  {61, 5},  {29, 6},  {61, 6},   // Address A to D
    {29, 10}, {63, 10}, {29, 11}, {63, 11},  // Baud Rate, Antenna Set, Signal Polarity, Pager Language
    {29, 12}, {63, 12},                      // Date Format, ReAlert Time
    {29, 13},                                // Frequency
};

namespace {

constexpr char kDoubleLine = '\xCD';

void double_line(int count) { console_write(std::string(static_cast<std::size_t>(count), kDoubleLine)); }

}  // namespace

void mainwindows() {
  clear_screen();
  set_window(1, 1, 80, 25);
  console_write("                   KM-7704  Address codeword EEPROM Programmer\n\r");
  console_write("\n\r");
  console_write("                           Address Identify\n\r");
  console_write("\n\r");
  console_write("       (a) Address A      : 0            (b) Address B    : 0             \n\r");
  console_write("       (c) Address C      : 0            (d) Address D    : 0             \n\r");
  console_write("\n\r");
  console_write("                            Description of SPF                            \n\r");
  console_write("\n\r");
  console_write("       (e) Baud Rate      : 1200         (f) Antenna Set    : 0           \n\r");
  console_write("       (g) Signal Polarity: Positive     (h) Pager Language : English     \n\r");
  console_write("       (k) Date Format    : MM-DD-YY     (j) ReAlert Time   : 0           \n\r");
  console_write("       (i) Frequency      : 931.16250MHz                                  \n\r");
  console_write("\n\r");

  set_window(1, 1, 80, 25);
  goto_xy(1, kMessageRow);
  double_line(35);
  set_colour(kCaptionColour);
  console_write("STATUS");
  set_colour(kNormalColour);
  double_line(38);
  console_write("\n\r");

  goto_xy(1, 21);
  double_line(79);
  console_write("\n\r");
  console_write(" SPACE-Change SPF Value      F1-EEPROM Write      F5-Value Inc      Esc-Exit\n\r");
  console_write(" TAB  -Switch Paragraph      F4-EEPROM Read       F6-Value Dec      CTL+X       ");
}
