// The adapter's signal map on the parallel port's data register, and the
// line step: one read-modify-write of the data register at lptdata that
// sets or clears exactly one bit, so no other line moves with it.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kLineDi = 0x01;  // data bit 0: DI, into the EEPROM
inline constexpr std::uint8_t kLineCs = 0x04;  // data bit 2: CS, chip select
inline constexpr std::uint8_t kLineSk = 0x08;  // data bit 3: SK, serial clock

void line_high(std::uint8_t mask);
void line_low(std::uint8_t mask);
