// The machine's monotonic clock in nanoseconds, read the one way the whole
// platform layer reads it (the real clock, the terminal's redraw pacing,
// the port claim's time limit).
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

inline std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace platform
