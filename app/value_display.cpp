#include "app/value_display.h"

#include "app/main_screen.h"
#include "platform/hex_text.h"
#include "platform/services.h"
#include "record/option_values.h"
#include "record/working_record.h"

using namespace platform;

namespace {

struct AddressWindow {
  int left, top, right, bottom;
};
// Address A and C clear 10 cells, B and D 8.
constexpr AddressWindow kAddressClearWindows[4] = {{29, 5, 38, 6}, {61, 5, 68, 6}, {29, 6, 38, 7}, {61, 6, 68, 7}};

void text_at(int col, int row, const char* text) {
  goto_xy(col, row);
  formatted_write("%s", text);
}

// The display text of the value whose bits the SPF word holds; nullptr for
// bits without a name.
const char* spf_text(OptionField field, std::uint32_t spf) {
  const OptionValue* v = option_value_by_spf(field, spf);
  return v ? v->display_text : nullptr;
}

const char* state_text(OptionField field, std::uint32_t state) {
  return option_value_by_state(field, state)->display_text;
}

const char* baud_text(std::uint32_t spf) { return spf_text(OptionField::kBaudRate, spf); }

const char* language_text(std::uint32_t spf) { return spf_text(OptionField::kPagerLanguage, spf); }

// The period of a re-alert that is on: the one whose count is `count`, the
// longest for any other count.
const char* realert_period_text(std::uint32_t count) {
  const OptionValue* v = option_value_by_realert_count(count);
  if (v && v->realert_count != 0) return v->display_text;
  return option_table(OptionField::kReAlertTime).values.back().display_text;
}

const char* realert_off_text() { return state_text(OptionField::kReAlertTime, 0); }

void text_or_blanks(int col, int row, OptionField field, const char* text, bool blank_unnamed) {
  if (text)
    text_at(col, row, text);
  else if (blank_unnamed)
    text_at(col, row, option_display_blanks(field));
}

// The six option texts for the SPF word `spf`. A value without a name is
// left as the screen shows it, or blanked when `blank_unnamed`.
void option_texts(std::uint32_t spf, bool day_first, const char* realert, bool blank_unnamed) {
  text_or_blanks(29, 10, OptionField::kBaudRate, baud_text(spf), blank_unnamed);
  text_at(63, 10, spf_text(OptionField::kAntennaSet, spf));
  text_at(29, 11, spf_text(OptionField::kSignalPolarity, spf));
  text_or_blanks(63, 11, OptionField::kPagerLanguage, language_text(spf), blank_unnamed);
  text_at(29, 12, state_text(OptionField::kDateFormat, day_first ? 1 : 0));
  text_at(63, 12, realert);
}

}  // namespace

void display_back() {
  // Addresses: cleared in the colour in force, then written over.
  for (int n = 0; n < 4; ++n) {
    const AddressWindow& w = kAddressClearWindows[n];
    set_window(w.left, w.top, w.right, w.bottom);
    clear_eol();
    goto_xy(1, 1);
    formatted_write("%lu", static_cast<unsigned long>(address_member(n)));
  }
  set_window(1, 1, 80, 25);

  // Options: written over the old texts, each taking its cells' colour.
  const std::uint32_t spf = eepary[8];
  // After a read the re-alert state is 1 when the SPF bit is set.
  const char* realert = ReAlert_Time != 1 ? realert_off_text() : realert_period_text(Re1Alert_Count);
  option_texts(spf, Date_Format == 1, realert, false);
  sync_option_mirrors();
  set_window(1, 1, 80, 25);
}

void sync_option_mirrors() {
  const std::uint32_t spf = eepary[8];
  if (const OptionValue* v = option_value_by_spf(OptionField::kBaudRate, spf))
    code.baud_rate = static_cast<std::uint8_t>(v->state);
  if (const OptionValue* v = option_value_by_spf(OptionField::kPagerLanguage, spf))
    code.language = static_cast<std::uint8_t>(v->state);
}

void display_frequency() {
  for (int p = 0; p < 9; ++p) {
    const std::int16_t c = valuex[0][p];
    frequency_text[p] = p == 8 ? ' ' : p == 3 ? '.' : hex_digit(static_cast<unsigned>(c));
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
  const char* realert = realert_off_text();
  if (spf & kSpfReAlert) {
    const OptionValue* set = option_value_by_realert_count(ReAlert_Count);
    realert = realert_period_text(set && set->realert_count != 0 ? ReAlert_Count : Re1Alert_Count);
  }
  option_texts(spf, (spf & kSpfDateFormat) == 0, realert, true);
  goto_xy(kFieldPositions[10].col, kFieldPositions[10].row);
  formatted_write("%s", frequency_text);
  set_window(1, 1, 80, 25);
}
