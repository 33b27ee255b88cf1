#include "link/lines.h"

#include <algorithm>

#include "adapters/port_addresses.h"
#include "platform/services.h"
#include "record/working_record.h"

namespace {

// When each line last moved (SK: was last stepped), on the monotonic clock,
// at the end of the step that moved it.
std::uint64_t last_sk_step_ns = 0;
std::uint64_t cs_rose_ns = 0;
std::uint64_t cs_fell_ns = 0;
std::uint64_t di_moved_ns = 0;

// How much of `least` is still to pass since `since`, at `now`; nothing when
// the clock is behind `since` (a clock that was replaced, as a new bench's).
std::uint64_t still_to_pass(std::uint64_t now, std::uint64_t since, std::uint64_t least) {
  return now >= since && now - since < least ? least - (now - since) : 0;
}

// Writes the data register, `value` in place of `before`, moving the lines
// of `mask`, once the chip's minimum times allow it.
void step(std::uint8_t mask, std::uint8_t before, std::uint8_t value) {
  const bool raises = (value & mask) != 0 && (before & mask) == 0;
  if (mask & (kLineSk | kLineCs)) {
    const std::uint64_t now = platform::now_ns();
    std::uint64_t wait = 0;
    if (mask & kLineSk) wait = still_to_pass(now, last_sk_step_ns, platform::kMinSkNs);
    if ((mask & kLineSk) && raises && (before & kLineCs))
      wait = std::max({wait, still_to_pass(now, cs_rose_ns, platform::kMinCsSetupNs),
                       still_to_pass(now, di_moved_ns, platform::kMinDiSetupNs)});
    if ((mask & kLineCs) && raises) wait = std::max(wait, still_to_pass(now, cs_fell_ns, platform::kMinCsLowNs));
    if (wait > 0) platform::hold_ns(static_cast<std::uint32_t>(wait));
  }
  platform::out_byte(lptdata, value);
  if (mask & kLineSk) last_sk_step_ns = platform::now_ns();
  if (value == before) return;
  if (mask & kLineCs) (raises ? cs_rose_ns : cs_fell_ns) = platform::now_ns();
  if (mask & kLineDi) di_moved_ns = platform::now_ns();
}

}  // namespace

void line_high(std::uint8_t mask) {
  const std::uint8_t before = platform::in_byte(lptdata);
  step(mask, before, static_cast<std::uint8_t>(before | mask));
}

void line_low(std::uint8_t mask) {
  const std::uint8_t before = platform::in_byte(lptdata);
  step(mask, before, static_cast<std::uint8_t>(before & ~mask));
}

void clock_pause() {}

void hold_for_status() {
  const std::uint64_t wait = still_to_pass(platform::now_ns(), cs_rose_ns, platform::kMinStatusValidNs);
  if (wait > 0) platform::hold_ns(static_cast<std::uint32_t>(wait));
}

void adapter_enable() {
  for (std::uint8_t line : {platform::kDataEn4, platform::kDataEn5, platform::kDataEn6, platform::kDataEn7})
    line_high(line);
}

void adapter_release() {
  line_low(platform::kDataEn4);
  line_low(platform::kDataEn5);
  platform::out_byte(platform::kFirstPortBase, 0);
  platform::release_ports();  // the port is given back until the next transfer
}
