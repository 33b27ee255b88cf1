// Driving the pager's three wires by hand through the virtual bench's ports,
// for tests of the bench itself.
#pragma once

#include <cstdint>

#include "bench/virtual_bench.h"

namespace testing_support {

// Clocks `bits` bits of `value` into the pager behind the adapter on 0x378,
// CS high, most significant bit first.
inline void send(bench::VirtualBench& bench, unsigned value, int bits) {
  for (int b = bits - 1; b >= 0; --b) {
    const auto d = static_cast<std::uint8_t>(0x04 | ((value >> b) & 1u));
    bench.out(0x378, d);
    bench.out(0x378, static_cast<std::uint8_t>(d | 0x08));
    bench.out(0x378, d);
  }
}

}  // namespace testing_support
