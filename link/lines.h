// The adapter's signal map on the parallel port, the line step, the
// register bus built of them, and the two steps that bracket every EEPROM
// operation.
//
// A line step is one read-modify-write of the data register at lptdata that
// sets or clears exactly one bit, so no other line moves with it: the data
// register is the lines' state. While the register bus keeps the levels
// (LineBus::keep_levels), a step is the write alone, of the register as
// read once when keeping began and changed by the bus's own steps since.
#pragma once

#include <cstdint>

#include "adapters/adapter_lines.h"
#include "adapters/eeprom_timing.h"
#include "platform/line_bus.h"

inline constexpr std::uint8_t kLineDi = platform::kDataDi;      // data bit 0: DI, serial data into the EEPROM
inline constexpr std::uint8_t kLineCs = platform::kDataCs;      // data bit 2: CS, chip select
inline constexpr std::uint8_t kLineSk = platform::kDataSk;      // data bit 3: SK, serial clock
inline constexpr std::uint8_t kStatusDo = platform::kStatusDo;  // status bit 5: DO, serial data out of the EEPROM

// The chip's minimum times (adapters/eeprom_timing.h) are kept by the line
// steps themselves, on the monotonic clock: a step that raises CS waits
// until CS has been low kMinCsLowNs; a step of SK until kMinSkNs have passed
// since the previous one and, when it raises SK with CS high, until CS has
// been high kMinCsSetupNs and DI at its level kMinDiSetupNs. Each time is
// counted from the end of the write that began it to the start of the
// write that must wait, so it holds wherever within its access the port
// moves the line. Where the port accesses in between took that long already
// (a PC printer port, 1 us an access), nothing is waited for; on a fast
// PCIe card the hold adds what the chip needs.
void line_high(std::uint8_t mask);
void line_low(std::uint8_t mask);
// The pause between clock edges in the instruction sequences. Its purpose,
// the chip's minimum times, is kept by the line steps themselves, so it
// waits for nothing more.
void clock_pause();

// The EEPROM's lines over the installed ports' registers, one register
// access a line step (two, a read and a write, while it does not keep the
// levels), each sample one read of the status register at lptstat, its
// result there at once. Its ready poll gives kFailed for a port gone
// without an error (see poll_ready in link/lines.cpp).
class RegisterBus : public platform::LineBus {
 public:
  void set_line(platform::BusLine line, bool high) override;
  void clock_out(std::uint32_t value, int width) override;
  void clock_in(std::span<std::uint16_t> words) override;
  void sample_do(bool& high) override;
  bool flush() override;
  Ready poll_ready(int least_samples, std::uint64_t least_ns) override;
  void secret(bool on) override;
  void keep_levels(bool on) override;
};
RegisterBus& register_bus();

// The bus the link runs its transfers over: the ports' own where they
// offer one (Ports::bus, found where they are installed), else the register bus.
platform::LineBus& link_bus();

// Raises adapter control lines 4, 5, 6 and 7, one step each.
void adapter_enable();
// Lowers lines 4 and 5, one step each, then writes 0 to the data register
// of the first port (platform::kFirstPortBase), whichever port holds the
// adapter, and gives the ports back to the system until the next access.
void adapter_release();
