// The six option fields. SPACE steps each to its next value: it sets the
// option's state variable and its own bits of the SPF word, and prints the
// new text over the old one (each text carries blanks to cover the longer
// ones). The setters are also how the command line sets an option, so both
// produce the same bits. The values, their bits and texts, and the order
// SPACE steps in are those of record/option_values.h; a state without a
// name there (baud 0x00, languages 5 to 7, re-alert 3 and up) does not step.
#include <optional>

#include "edit/editing.h"
#include "platform/services.h"
#include "record/option_values.h"
#include "record/pager_as_read.h"
#include "record/working_record.h"

using namespace platform;

namespace {

void replace_bits(std::uint32_t mask, std::uint32_t bits) { eepary[8] = (eepary[8] & ~mask) | bits; }

// Puts the SPF bits of `field`'s value in `state` in place; the text SPACE
// shows for it.
const char* take(OptionField field, std::uint32_t state) {
  const OptionValue& v = *option_value_by_state(field, state);
  note_option_changed(field);
  replace_bits(option_table(field).spf_mask, v.spf_bits);
  return v.space_text;
}

// The state SPACE steps `field` to from `state`; nullopt (nothing changes)
// when `state` has no name.
std::optional<std::uint32_t> next_state(OptionField field, std::uint32_t state) {
  const OptionValue* v = option_value_after(field, state);
  return v ? std::optional<std::uint32_t>(v->state) : std::nullopt;
}

}  // namespace

const char* set_baud_rate(std::uint8_t state) {
  code.baud_rate = state;
  note_option_changed(OptionField::kBaudRate);
  // The state is the field's SPF bits in place, named or not; a state with
  // no name shows as 1200 baud.
  replace_bits(kSpfBaudRate, state);
  const OptionValue* v = option_value_by_state(OptionField::kBaudRate, state);
  return (v ? v : option_value_by_word(OptionField::kBaudRate, "1200"))->space_text;
}

const char* set_antenna_set(bool on) {
  code.beep_tone = static_cast<std::uint8_t>((code.beep_tone & ~0x01) | (on ? 0x01 : 0x00));
  return take(OptionField::kAntennaSet, on ? 1 : 0);
}

const char* set_signal_polarity(bool negative) {
  code.polarity = negative ? 0x80 : 0x00;
  return take(OptionField::kSignalPolarity, negative ? 1 : 0);
}

const char* set_pager_language(std::uint8_t language) {
  code.language = language;
  return take(OptionField::kPagerLanguage, language);
}

const char* set_date_format(bool day_first) {
  Date_Format = day_first ? 1 : 0;
  return take(OptionField::kDateFormat, Date_Format);
}

const char* set_realert_time(std::uint32_t state) {
  ReAlert_Time = state;
  ReAlert_Count = option_value_by_state(OptionField::kReAlertTime, state)->realert_count;
  return take(OptionField::kReAlertTime, state);
}

void spf_value() {
  const char* text = nullptr;
  switch (list) {
    case 5:
      if (const auto s = next_state(OptionField::kBaudRate, code.baud_rate))
        text = set_baud_rate(static_cast<std::uint8_t>(*s));
      break;
    case 6: text = set_antenna_set((code.beep_tone & 0x01) == 0); break;
    case 7: text = set_signal_polarity(code.polarity == 0); break;
    case 8:
      if (const auto s = next_state(OptionField::kPagerLanguage, code.language))
        text = set_pager_language(static_cast<std::uint8_t>(*s));
      break;
    case 9: text = set_date_format(Date_Format == 0); break;
    case 10:
      if (const auto s = next_state(OptionField::kReAlertTime, ReAlert_Time)) text = set_realert_time(*s);
      break;
    default: break;  // addresses and frequency: SPACE changes nothing
  }
  if (text) formatted_write("%s", text);
  --list;
}
