// The programming adapter's wiring on a parallel port, shared by everything
// that puts a virtual adapter behind a port: data bits 0 (DI), 2 (CS) and
// 3 (SK) drive the pager's 93C66, its DO comes back on status bit 5, and
// data bit 1 loops back to status bit 4 so the program can find it.
#pragma once

#include <cstdint>

#include "adapters/adapter_lines.h"
#include "bench/eeprom_93c66.h"

namespace bench {

inline constexpr std::uint8_t kAdapterDi = platform::kDataDi;
inline constexpr std::uint8_t kAdapterLoopOut = platform::kDataLoopOut;
inline constexpr std::uint8_t kAdapterCs = platform::kDataCs;
inline constexpr std::uint8_t kAdapterSk = platform::kDataSk;
inline constexpr std::uint8_t kAdapterLoopIn = platform::kStatusLoopIn;
inline constexpr std::uint8_t kAdapterDo = platform::kStatusDo;
// Status bits of the adapter's port other than the loop and DO: reserved
// bits high, no error, no acknowledge, not busy.
inline constexpr std::uint8_t kAdapterStatusRest = platform::kAdapterStatusRest;

// The status register of the adapter's port for data register `data`, with
// DO at `do_high` (high when no chip drives it).
inline std::uint8_t adapter_status(std::uint8_t data, bool do_high) {
  std::uint8_t s = kAdapterStatusRest;
  if (data & kAdapterLoopOut) s |= kAdapterLoopIn;
  if (do_high) s |= kAdapterDo;
  return s;
}

// The chip's lines after data register `data` was written.
inline void drive_chip(Eeprom93C66& chip, std::uint8_t data, std::uint64_t now_ns) {
  chip.drive(data & kAdapterCs, data & kAdapterSk, data & kAdapterDi, now_ns);
}

}  // namespace bench
