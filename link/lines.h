// The adapter's signal map on the parallel port, the line step and the
// pause, and the two steps that bracket every EEPROM operation.
//
// A line step is one read-modify-write of the data register at lptdata that
// sets or clears exactly one bit, so no other line moves with it: the
// program keeps no copy of the lines, the data register is their state.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kLineDi = 0x01;    // data bit 0: DI, serial data into the EEPROM
inline constexpr std::uint8_t kLineCs = 0x04;    // data bit 2: CS, chip select
inline constexpr std::uint8_t kLineSk = 0x08;    // data bit 3: SK, serial clock
inline constexpr std::uint8_t kStatusDo = 0x20;  // status bit 5: DO, serial data out of the EEPROM

// SK stays high and low at least this long, as the slowest 93C66 parts
// need (1 us at 1.8 V). Every step of SK is held until this much time has
// passed since the previous one, on the monotonic clock; when the port
// accesses in between took that long already (a PC printer port, 1 us an
// access), nothing is waited for; on a fast PCIe card the hold adds what the
// chip needs.
inline constexpr std::uint32_t kMinSkNs = 1000;

void line_high(std::uint8_t mask);
void line_low(std::uint8_t mask);
// The pause between clock edges in the instruction sequences. Its purpose,
// SK high and low long enough, is kept by every step of SK itself, so it
// waits for nothing more.
void clock_pause();

// Raises adapter control lines 4, 5, 6 and 7, one step each.
void adapter_enable();
// Lowers lines 4 and 5, one step each, then writes 0 to the data register
// of the first port (platform::kFirstPortBase), whichever port holds the
// adapter.
void adapter_release();
