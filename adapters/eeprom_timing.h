// The 93C66's minimum times, as the slowest parts the program supports need
// them (the 1.8 V supply of the datasheets' low-voltage grades). The bench's
// chip refuses a line change that comes sooner; the EEPROM link holds each
// line step, and the first ready poll, until they have passed. Both read
// them here, the one place below both: a fact of the hardware, like the
// port addresses.
#pragma once

#include <cstdint>

namespace platform {

// SK high, and SK low, while CS is high.
inline constexpr std::uint32_t kMinSkNs = 1000;
// CS low between two instructions (and between a write's CS fall, which
// starts its cycle, and the CS rise of its ready poll).
inline constexpr std::uint32_t kMinCsLowNs = 1000;
// CS high before the first rising edge of SK.
inline constexpr std::uint32_t kMinCsSetupNs = 200;
// DI at its level before SK rises to take it.
inline constexpr std::uint32_t kMinDiSetupNs = 400;
// CS high before DO shows ready or busy after a write: until then DO is not
// driven and the adapter's pull-up holds it high, which reads as ready.
inline constexpr std::uint32_t kMinStatusValidNs = 1000;

}  // namespace platform
