// Time on the machine itself, for real ports.
#pragma once

#include "platform/services.h"

namespace platform {

class RealClock : public Clock {
 public:
  std::uint64_t now_ns() override;
  void delay_ms(unsigned ms) override;      // sleeps; 0 returns at once
  void hold_ns(std::uint32_t ns) override;  // spins: a sleep call would last tens of microseconds
};

}  // namespace platform
