#include "app/value_display.h"

#include "app/main_screen.h"
#include "platform/services.h"
#include "record/working_record.h"

using namespace platform;

namespace {

struct AddressWindow {
  int left, top, right, bottom;
};
// Address A and C clear 10 cells, B and D 8.
constexpr AddressWindow kAddressWindows[4] = {{29, 5, 38, 6}, {61, 5, 68, 6}, {29, 6, 38, 7}, {61, 6, 68, 7}};

constexpr const char* kLanguages[5] = {"English         ", "Cyrillic         ", "Linguist        ", "Spanish         ",
                                       "Portuguess       "};

void text_at(int col, int row, const char* text) {
  goto_xy(col, row);
  formatted_write("%s", text);
}

const char* baud_text(std::uint32_t spf) {
  switch (spf & kSpfBaudRate) {
    case 0x0020: return "512 ";
    case 0x0030: return "1200 ";
    case 0x0010: return "2400 ";
    default: return nullptr;  // 00 has no name
  }
}

const char* language_text(std::uint32_t spf) {
  const std::uint32_t language = (spf & kSpfLanguage) >> 12;
  return language <= 4 ? kLanguages[language] : nullptr;
}

// The six option texts for the SPF word `spf`. A value without a name is
// left as the screen shows it, or blanked when `blank_unnamed`.
void option_texts(std::uint32_t spf, bool day_first, const char* realert, bool blank_unnamed) {
  if (const char* t = baud_text(spf))
    text_at(29, 10, t);
  else if (blank_unnamed)
    text_at(29, 10, "     ");
  text_at(63, 10, (spf & kSpfAntenna) ? "1" : "0");
  text_at(29, 11, (spf & kSpfPolarity) ? "Negative" : "Positive");
  if (const char* t = language_text(spf))
    text_at(63, 11, t);
  else if (blank_unnamed)
    text_at(63, 11, "                 ");
  text_at(29, 12, day_first ? "DD-MM-YY" : "MM-DD-YY");
  text_at(63, 12, realert);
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
  const char* realert = ReAlert_Time != 1 ? "0        " : Re1Alert_Count == 54 ? "30 Second" : "60 Second";
  option_texts(spf, Date_Format == 1, realert, false);
  sync_option_mirrors();
  set_window(1, 1, 80, 25);
}

void sync_option_mirrors() {
  const std::uint32_t spf = eepary[8];
  if (baud_text(spf)) code.baud_rate = static_cast<std::uint8_t>(spf & kSpfBaudRate);
  if (language_text(spf)) code.language = static_cast<std::uint8_t>((spf & kSpfLanguage) >> 12);
}

void display_frequency() {
  for (int p = 0; p < 9; ++p) {
    const std::int16_t c = valuex[0][p];
    frequency_text[p] = p == 8 ? ' ' : p == 3 ? '.' : "0123456789ABCDEF"[c & 0xF];
  }
  set_window(1, 1, 80, 25);
  goto_xy(kFieldPositions[10].col, kFieldPositions[10].row);
  formatted_write("%s", frequency_text);
}

void redraw_main_screen() {
  mainwindows();
  for (int n = 0; n < 4; ++n) {
    goto_xy(kFieldPositions[n].col, kFieldPositions[n].row);
    formatted_write("%lu", static_cast<unsigned long>(address_member(n)));
  }
  const std::uint32_t spf = eepary[8];
  // Re-alert as the next write sends it: the SPF bit, and the period set
  // with SPACE, or after a read the period as read.
  const char* realert = "0        ";
  if (spf & kSpfReAlert) {
    if (ReAlert_Count == 54 || ReAlert_Count == 104)
      realert = ReAlert_Count == 54 ? "30 Second" : "60 Second";
    else
      realert = Re1Alert_Count == 54 ? "30 Second" : "60 Second";
  }
  option_texts(spf, (spf & kSpfDateFormat) == 0, realert, true);
  goto_xy(kFieldPositions[10].col, kFieldPositions[10].row);
  formatted_write("%s", frequency_text);
  set_window(1, 1, 80, 25);
}
