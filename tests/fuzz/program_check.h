// Runs the whole program on the virtual bench from arbitrary bytes and
// checks, at every key read, what must always hold. Shared by the libFuzzer
// target and the seeded run in the test suite.
//
// The first bytes choose the bench: where the adapter is, whether a pager
// is plugged in, its faults and write cycle, what the pager holds, a pager
// file that cannot be saved, a stop request before a given key read, a port
// that goes away, a fast card, and a contact lost for a moment. The
// rest are key codes as the raw key read gives them (0 starts an extended
// key, the next byte is its scan code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

inline constexpr std::size_t kSetupBytes = 8;

struct Outcome {
  bool ok = true;
  std::string failure;  // the first broken rule, with what was seen
  int key_reads = 0;
  int writes_ok = 0, writes_failed = 0, reads_ok = 0, reads_failed = 0;
};

Outcome run_and_check(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
