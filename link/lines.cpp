#include "link/lines.h"

#include "platform/services.h"
#include "record/working_record.h"

void line_high(std::uint8_t mask) {
  platform::out_byte(lptdata, static_cast<std::uint8_t>(platform::in_byte(lptdata) | mask));
}

void line_low(std::uint8_t mask) {
  platform::out_byte(lptdata, static_cast<std::uint8_t>(platform::in_byte(lptdata) & ~mask));
}
