// SPACE on the six option fields: each steps its state variable to the next
// value, rewrites its own bits of the SPF word and prints the new text over
// the old one (each text carries blanks to cover the longer ones).
#include "edit/editing.h"
#include "platform/services.h"
#include "record/working_record.h"

using namespace platform;

namespace {

void replace_bits(std::uint32_t mask, std::uint32_t bits) { eepary[8] = (eepary[8] & ~mask) | bits; }

void show(const char* text) { formatted_write("%s", text); }

void baud_rate() {
  switch (code.baud_rate) {
    case 0x10:
      code.baud_rate = 0x20;
      replace_bits(kSpfBaudRate, 0x0020);
      show("512 ");
      break;
    case 0x20:
      code.baud_rate = 0x30;
      replace_bits(kSpfBaudRate, 0x0030);
      show("1200");
      break;
    case 0x30:
      code.baud_rate = 0x10;
      replace_bits(kSpfBaudRate, 0x0010);
      show("2400");
      break;
    default: break;  // a value with no name: nothing changes
  }
}

void antenna_set() {
  if ((code.beep_tone & 0x01) == 0) {
    code.beep_tone |= 0x01;
    replace_bits(kSpfAntenna, kSpfAntenna);
    show("1");
  } else {
    code.beep_tone &= static_cast<std::uint8_t>(~0x01);
    replace_bits(kSpfAntenna, 0);
    show("0");
  }
}

void signal_polarity() {
  if (code.polarity == 0) {
    code.polarity = 0x80;
    replace_bits(kSpfPolarity, kSpfPolarity);
    show("Negative");
  } else {
    code.polarity = 0;
    replace_bits(kSpfPolarity, 0);
    show("Positive");
  }
}

void pager_language() {
  static constexpr const char* kTexts[5] = {"Cyrillic         ", "Linguist         ", "Spanish        ",
                                            "Portuguese        ", "English         "};
  if (code.language > 4) return;  // 5 to 7, only from a read: nothing changes
  const std::uint8_t next = code.language == 4 ? 0 : static_cast<std::uint8_t>(code.language + 1);
  show(kTexts[code.language]);
  code.language = next;
  replace_bits(kSpfLanguage, static_cast<std::uint32_t>(next) << 12);
}

void date_format() {
  if (Date_Format == 0) {
    Date_Format = 1;
    replace_bits(kSpfDateFormat, 0);
    show("DD-MM-YY");
  } else {
    Date_Format = 0;
    replace_bits(kSpfDateFormat, kSpfDateFormat);
    show("MM-DD-YY");
  }
}

void realert_time() {
  switch (ReAlert_Time) {
    case 0:
      ReAlert_Time = 1;
      ReAlert_Count = 54;
      replace_bits(kSpfReAlert, kSpfReAlert);
      show("30 Second");
      break;
    case 1:
      ReAlert_Time = 2;
      ReAlert_Count = 104;
      replace_bits(kSpfReAlert, kSpfReAlert);
      show("60 Second");
      break;
    case 2:
      ReAlert_Time = 0;
      ReAlert_Count = 0;
      replace_bits(kSpfReAlert, 0);
      show("0        ");
      break;
    default: break;
  }
}

}  // namespace

void spf_value() {
  switch (list) {
    case 5: baud_rate(); break;
    case 6: antenna_set(); break;
    case 7: signal_polarity(); break;
    case 8: pager_language(); break;
    case 9: date_format(); break;
    case 10: realert_time(); break;
    default: break;  // addresses and frequency: SPACE changes nothing
  }
  --list;
}
