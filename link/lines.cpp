#include "link/lines.h"

#include "platform/port_addresses.h"
#include "platform/services.h"
#include "record/working_record.h"

namespace {

std::uint64_t last_sk_step_ns = 0;

// Writes the data register; a step of SK waits until kMinSkNs have passed
// since the previous one.
void step(std::uint8_t mask, std::uint8_t value) {
  if (mask & kLineSk) {
    const std::uint64_t since = platform::now_ns() - last_sk_step_ns;
    if (since < kMinSkNs) platform::hold_ns(static_cast<std::uint32_t>(kMinSkNs - since));
  }
  platform::out_byte(lptdata, value);
  if (mask & kLineSk) last_sk_step_ns = platform::now_ns();
}

}  // namespace

void line_high(std::uint8_t mask) { step(mask, static_cast<std::uint8_t>(platform::in_byte(lptdata) | mask)); }

void line_low(std::uint8_t mask) { step(mask, static_cast<std::uint8_t>(platform::in_byte(lptdata) & ~mask)); }

void clock_pause() {}

void adapter_enable() {
  for (std::uint8_t line : {0x10, 0x20, 0x40, 0x80}) line_high(line);
}

void adapter_release() {
  line_low(0x10);
  line_low(0x20);
  platform::out_byte(platform::kFirstPortBase, 0);
}
