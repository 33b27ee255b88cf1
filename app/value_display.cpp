#include "app/value_display.h"

#include "platform/services.h"
#include "record/working_record.h"

using namespace platform;

namespace {

struct AddressWindow {
  int left, top, right, bottom;
};
// Address A and C clear 10 cells, B and D 8.
constexpr AddressWindow kAddressWindows[4] = {{29, 5, 38, 6}, {61, 5, 68, 6}, {29, 6, 38, 7}, {61, 6, 68, 7}};

void text_at(int col, int row, const char* text) {
  goto_xy(col, row);
  formatted_write("%s", text);
}

}  // namespace

void display_back() {
  // Addresses: cleared in the colour in force, then written over.
  for (int n = 0; n < 4; ++n) {
    const AddressWindow& w = kAddressWindows[n];
    set_window(w.left, w.top, w.right, w.bottom);
    clear_eol();
    goto_xy(1, 1);
    formatted_write("%lu", static_cast<unsigned long>(address_member(n)));
  }
  set_window(1, 1, 80, 25);

  // Options: written over the old texts, each taking its cells' colour.
  const std::uint32_t spf = eepary[8];
  switch (spf & kSpfBaudRate) {
    case 0x0020: text_at(29, 10, "512 "); code.baud_rate = 0x20; break;
    case 0x0030: text_at(29, 10, "1200 "); code.baud_rate = 0x30; break;
    case 0x0010: text_at(29, 10, "2400 "); code.baud_rate = 0x10; break;
    default: break;
  }
  text_at(63, 10, (spf & kSpfAntenna) ? "1" : "0");
  text_at(29, 11, (spf & kSpfPolarity) ? "Negative" : "Positive");
  static constexpr const char* kLanguages[5] = {"English         ", "Cyrillic         ", "Linguist        ",
                                                "Spanish         ", "Portuguess       "};
  const std::uint32_t language = (spf & kSpfLanguage) >> 12;
  if (language <= 4) {
    text_at(63, 11, kLanguages[language]);
    code.language = static_cast<std::uint8_t>(language);
  }
  text_at(29, 12, Date_Format == 1 ? "DD-MM-YY" : "MM-DD-YY");
  if (ReAlert_Time == 1)
    text_at(63, 12, Re1Alert_Count == 54 ? "30 Second" : "60 Second");
  else
    text_at(63, 12, "0        ");
  set_window(1, 1, 80, 25);
}
