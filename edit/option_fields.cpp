// The six option fields. SPACE steps each to its next value: it sets the
// option's state variable and its own bits of the SPF word, and prints the
// new text over the old one (each text carries blanks to cover the longer
// ones). The setters are also how the command line sets an option, so both
// produce the same bits.
#include "edit/editing.h"
#include "platform/services.h"
#include "record/working_record.h"

using namespace platform;

namespace {

void replace_bits(std::uint32_t mask, std::uint32_t bits) { eepary[8] = (eepary[8] & ~mask) | bits; }

}  // namespace

const char* set_baud_rate(std::uint8_t state) {
  code.baud_rate = state;
  replace_bits(kSpfBaudRate, state);
  switch (state) {
    case 0x10: return "2400";
    case 0x20: return "512 ";
    default: return "1200";
  }
}

const char* set_antenna_set(bool on) {
  code.beep_tone = static_cast<std::uint8_t>((code.beep_tone & ~0x01) | (on ? 0x01 : 0x00));
  replace_bits(kSpfAntenna, on ? kSpfAntenna : 0);
  return on ? "1" : "0";
}

const char* set_signal_polarity(bool negative) {
  code.polarity = negative ? 0x80 : 0x00;
  replace_bits(kSpfPolarity, negative ? kSpfPolarity : 0);
  return negative ? "Negative" : "Positive";
}

const char* set_pager_language(std::uint8_t language) {
  static constexpr const char* kTexts[5] = {"English         ", "Cyrillic         ", "Linguist         ",
                                            "Spanish        ", "Portuguese        "};
  code.language = language;
  replace_bits(kSpfLanguage, static_cast<std::uint32_t>(language) << 12);
  return kTexts[language];
}

const char* set_date_format(bool day_first) {
  Date_Format = day_first ? 1 : 0;
  replace_bits(kSpfDateFormat, day_first ? 0 : kSpfDateFormat);
  return day_first ? "DD-MM-YY" : "MM-DD-YY";
}

const char* set_realert_time(std::uint32_t state) {
  static constexpr std::uint32_t kCounts[3] = {0, 54, 104};
  static constexpr const char* kTexts[3] = {"0        ", "30 Second", "60 Second"};
  ReAlert_Time = state;
  ReAlert_Count = kCounts[state];
  replace_bits(kSpfReAlert, state != 0 ? kSpfReAlert : 0);
  return kTexts[state];
}

void spf_value() {
  const char* text = nullptr;
  switch (list) {
    case 5: {
      const std::uint8_t b = code.baud_rate;  // 2400, 512, 1200, and round again
      if (b == 0x10 || b == 0x20 || b == 0x30) text = set_baud_rate(b == 0x10 ? 0x20 : b == 0x20 ? 0x30 : 0x10);
      break;  // a value with no name: nothing changes
    }
    case 6: text = set_antenna_set((code.beep_tone & 0x01) == 0); break;
    case 7: text = set_signal_polarity(code.polarity == 0); break;
    case 8:
      if (code.language <= 4) text = set_pager_language(static_cast<std::uint8_t>((code.language + 1) % 5));
      break;  // 5 to 7, only from a read: nothing changes
    case 9: text = set_date_format(Date_Format == 0); break;
    case 10:
      if (ReAlert_Time <= 2) text = set_realert_time((ReAlert_Time + 1) % 3);
      break;
    default: break;  // addresses and frequency: SPACE changes nothing
  }
  if (text) formatted_write("%s", text);
  --list;
}
