/*
 * Waits by sleeping for milliseconds and by spinning on the monotonic clock for nanoseconds.
 */
#include "platform/real_clock.h"

#include <cerrno>
#include <ctime>

#include "platform/monotonic_clock.h"

namespace platform {

std::uint64_t RealClock::now_ns() { return monotonic_ns(); }

void RealClock::delay_ms(unsigned ms) {
  if (ms == 0) return;
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
  // A signal leaves the unslept time in left, so the loop sleeps only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void RealClock::hold_ns(std::uint32_t ns) {
  const std::uint64_t until = now_ns() + ns;
  while (now_ns() < until) {
  }
}

}  // namespace platform
