// The 93C66 every layer works with, in its 16-bit organisation: 256 words
// of 16 bits behind 8 address bits. The EEPROM link addresses it, the
// bench's chip models it, the commands read and write it whole, and a pager
// file holds it. Its minimum times are adapters/eeprom_timing.h's.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

inline constexpr int kChipAddressBits = 8;
inline constexpr int kChipWords = 1 << kChipAddressBits;
using ChipWords = std::array<std::uint16_t, kChipWords>;

}  // namespace platform
