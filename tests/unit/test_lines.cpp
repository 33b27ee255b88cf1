/*
 * Plays the adapter's lines in front of a simulated 93C66. Acquiring, setting and reading each
 * charge one access to the clock first, then stop if failure_ is set, so a failed call still costs
 * time but moves no line. Setting, reading or releasing without a prior acquire throws.
 */
#include "tests/unit/test_lines.h"

#include <stdexcept>

namespace testing_support {

using platform::AdapterLine;

bool TestLines::level(AdapterLine line) const {
  const auto n = map_[line];
  return n && (levels >> *n & 1) != 0;
}

// The count runs only while fail_after is set: with 2, two accesses succeed and the third sets
// failure_, which nothing here clears.
void TestLines::access() {
  now_ += kAccessNs;
  if (fail_after && ++accesses_ > *fail_after) failure_ = "test lines: the chip went away";
}

bool TestLines::acquire(std::uint64_t high_outputs) {
  if (held) throw std::logic_error("lines acquired twice");
  ++acquires;
  access();
  if (failure_) return false;
  held = true;
  levels = high_outputs;
  chip.drive(level(AdapterLine::kCs), level(AdapterLine::kSk), level(AdapterLine::kDi), now_);
  return true;
}

void TestLines::set(std::uint64_t mask, std::uint64_t to) {
  if (!held) throw std::logic_error("lines set while not held");
  ++sets;
  last_set_mask = mask;
  last_set_levels = to;
  access();
  if (failure_) return;
  // Lines outside mask keep their level: 0b101 with mask 0b011 and to 0b010 gives 0b110.
  levels = (levels & ~mask) | (to & mask);
  chip.drive(level(AdapterLine::kCs), level(AdapterLine::kSk), level(AdapterLine::kDi), now_);
}

std::uint64_t TestLines::get(std::uint64_t mask) {
  if (!held) throw std::logic_error("lines read while not held");
  ++gets;
  access();
  if (failure_) return 0;
  std::uint64_t in = 0;
  if (chip.data_out(now_)) in |= std::uint64_t{1} << *map_[AdapterLine::kDo];
  if (map_.has_loop() && level(AdapterLine::kLoopOut) && !loop_broken)
    in |= std::uint64_t{1} << *map_[AdapterLine::kLoopIn];
  return in & mask;
}

void TestLines::release() {
  if (!held) throw std::logic_error("lines released while not held");
  ++releases;
  held = false;
}

}  // namespace testing_support
