#include "link/lines.h"

#include "platform/services.h"
#include "record/working_record.h"

void line_high(std::uint8_t mask) {
  platform::out_byte(lptdata, static_cast<std::uint8_t>(platform::in_byte(lptdata) | mask));
}

void line_low(std::uint8_t mask) {
  platform::out_byte(lptdata, static_cast<std::uint8_t>(platform::in_byte(lptdata) & ~mask));
}

void clock_pause() { platform::hold_ns(kPauseNs); }

void adapter_enable() {
  for (std::uint8_t line : {0x10, 0x20, 0x40, 0x80}) line_high(line);
}

void adapter_release() {
  line_low(0x10);
  line_low(0x20);
  platform::out_byte(0x378, 0);
}
