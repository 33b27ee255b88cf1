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

// The pause between clock edges. The port accesses alone can be faster than
// the slowest 93C66 parts allow (SK high and low at least 1 us, DI and CS
// set-up 0.25 to 0.4 us at 1.8 V), so a pause holds for at least this long.
inline constexpr std::uint32_t kPauseNs = 2000;

void line_high(std::uint8_t mask);
void line_low(std::uint8_t mask);
void clock_pause();

// Raises adapter control lines 4, 5, 6 and 7, one step each.
void adapter_enable();
// Lowers lines 4 and 5, one step each, then writes 0 to the data register
// of the first port, 0x378, whichever port holds the adapter.
void adapter_release();
