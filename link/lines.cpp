#include "link/lines.h"

#include <algorithm>
#include <optional>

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

// The data register as the register bus keeps it, while it keeps the levels.
std::optional<std::uint8_t> kept;
// While the steps carry a secret (LineBus::secret), every step is made, so
// that how many there are says nothing of the secret's bits.
bool in_secret = false;
// Each line as the last step of it set it, whatever the register read
// before: what the data register holds while the port is there.
std::uint8_t lines_set = 0;
constexpr std::uint8_t kEepromLines = kLineCs | kLineSk | kLineDi;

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
  if (kept) kept = value;
  platform::out_byte(lptdata, value);
  if (mask & kLineSk) last_sk_step_ns = platform::now_ns();
  // A secret's DI steps count as moving it, whether they did or not, so
  // that the holds for its set-up time do not follow its bits.
  if ((mask & kLineDi) && (value != before || in_secret)) di_moved_ns = platform::now_ns();
  if (value == before) return;
  if (mask & kLineCs) (raises ? cs_rose_ns : cs_fell_ns) = platform::now_ns();
}

std::uint8_t lines_now() { return kept ? *kept : platform::in_byte(lptdata); }

bool do_high() { return (platform::in_byte(lptstat) & kStatusDo) != 0; }

constexpr std::uint8_t mask_of(platform::BusLine line) {
  switch (line) {
    case platform::BusLine::kCs: return kLineCs;
    case platform::BusLine::kSk: return kLineSk;
    case platform::BusLine::kDi: return kLineDi;
  }
  return 0;
}

// CS is high after a write's CS fall: waits until CS has been high
// kMinStatusValidNs, so that DO shows the chip's ready or busy and not the
// pull-up of a line the chip does not drive yet.
void hold_for_status() {
  const std::uint64_t wait = still_to_pass(platform::now_ns(), cs_rose_ns, platform::kMinStatusValidNs);
  if (wait > 0) platform::hold_ns(static_cast<std::uint32_t>(wait));
}

// A step to `value` from the lines as they are; one that would move nothing
// is left out while the levels are kept (the copy says so without a read),
// but for a secret's.
void step_to(std::uint8_t mask, std::uint8_t before, std::uint8_t value) {
  if (kept && !in_secret && value == before) return;
  step(mask, before, value);
}

// Whether the data register still holds the EEPROM's lines as the steps
// set them: one read of it. A port that went away without an error reads
// 0xFF (a card that is gone) or 0x00 (a port the kernel lost), and neither
// is CS high with SK low, as every ready poll finds the lines.
bool lines_read_back() { return (platform::in_byte(lptdata) & kEepromLines) == (lines_set & kEepromLines); }

}  // namespace

void line_high(std::uint8_t mask) {
  const std::uint8_t before = lines_now();
  lines_set |= mask;
  step_to(mask, before, static_cast<std::uint8_t>(before | mask));
}

void line_low(std::uint8_t mask) {
  const std::uint8_t before = lines_now();
  lines_set &= static_cast<std::uint8_t>(~mask);
  step_to(mask, before, static_cast<std::uint8_t>(before & ~mask));
}

void clock_pause() {}

void RegisterBus::set_line(platform::BusLine line, bool high) {
  if (high)
    line_high(mask_of(line));
  else
    line_low(mask_of(line));
}

void RegisterBus::clock_out(std::uint32_t value, int width) {
  for (int k = width - 1; k >= 0; --k) {
    if (value & (1u << k))
      line_high(kLineDi);
    else
      line_low(kLineDi);
    line_high(kLineSk);
    clock_pause();
    line_low(kLineSk);
    clock_pause();
  }
}

void RegisterBus::clock_in(std::span<std::uint16_t> words) {
  for (std::uint16_t& word : words) {
    if (platform::port_failure()) return;  // a failed port reads nothing: the rest is void
    word = 0;
    for (int b = 0; b < 16; ++b) {
      line_high(kLineSk);
      clock_pause();
      line_low(kLineSk);
      clock_pause();
      if (do_high()) word = static_cast<std::uint16_t>(word | (0x8000u >> b));
    }
  }
}

void RegisterBus::sample_do(bool& high) { high = do_high(); }

bool RegisterBus::flush() { return !platform::port_failure(); }

// A chip that took the WRITE is busy (DO low) for its write cycle, which
// lasts far longer than the first sample comes after the CS fall that
// started it: ready at the first sample means no cycle started (no pager, a
// DO wire held high by its pull-up, or a port gone that reads 0xFF). Ready
// in a status whose other bits are not those of the busy samples before it
// means the register may not be the port's any more (a port gone during
// the poll). Only then is the data register read, and a port gone is a
// failed bus. A chip whose cycle did end that soon, whose first sample came
// late, or a port whose other status bits move, finds the register as the
// steps left it and goes on: the check never stops a write the port
// carries. A port gone that reads 0x00 shows busy, and the poll times out.
platform::LineBus::Ready RegisterBus::poll_ready(int least_samples, std::uint64_t least_ns) {
  hold_for_status();
  const std::uint64_t start = platform::now_ns();
  std::uint8_t busy = 0;
  for (int cc = 1;; ++cc) {
    if (cc > least_samples && platform::now_ns() - start >= least_ns) return Ready::kTimedOut;
    if (platform::port_failure()) return Ready::kFailed;
    const std::uint8_t status = platform::in_byte(lptstat);
    if ((status & kStatusDo) == 0) {
      busy = status;
      continue;
    }
    const bool unlike_busy = cc == 1 || ((status ^ busy) & ~kStatusDo) != 0;
    return unlike_busy && !lines_read_back() ? Ready::kFailed : Ready::kReady;
  }
}

void RegisterBus::secret(bool on) {
  in_secret = on;
  platform::secret_accesses(on);
}

void RegisterBus::keep_levels(bool on) {
  if (on && !kept)
    kept = platform::in_byte(lptdata);
  else if (!on)
    kept.reset();
}

RegisterBus& register_bus() {
  static RegisterBus bus;
  return bus;
}

platform::LineBus& link_bus() { return platform::line_bus(register_bus()); }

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
