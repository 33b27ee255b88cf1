// A short, seeded run of the fuzz target's checks: random key sequences
// that lean towards the keys that do something, on random bench faults.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/fuzz/program_check.h"

namespace {

std::vector<std::uint8_t> random_input(std::mt19937& random) {
  static constexpr std::uint8_t kUseful[] = {' ', 13, 9, 8, '0', '1', '5', '7', '8', '9', '.', 1,  2,  3,
                                             4,   5,  6, 7, 8,   9,   10,  11,  12,  14,  15,  16, 'x'};
  static constexpr std::uint8_t kScans[] = {0x3B, 0x3C, 0x3E, 0x3F, 0x40, 0x48, 0x4B, 0x4D, 0x50, 0x0F, 0x47};
  std::vector<std::uint8_t> input(fuzzing::kSetupBytes);
  for (auto& b : input) b = static_cast<std::uint8_t>(random());
  if (random() % 2) input[0] &= 0x03;                                 // half the runs on a sound pager
  input[0] &= static_cast<std::uint8_t>(random() % 4 ? 0xFC : 0xFF);  // mostly the adapter on 0x378
  input[4] = static_cast<std::uint8_t>(random() % 80);                // write cycles up to 4 ms
  const int keys = static_cast<int>(random() % 120);
  for (int k = 0; k < keys; ++k) {
    const unsigned pick = random() % 10;
    if (pick < 6) {
      input.push_back(kUseful[random() % sizeof kUseful]);
    } else if (pick < 9) {
      input.push_back(0);
      input.push_back(kScans[random() % sizeof kScans]);
    } else {
      input.push_back(static_cast<std::uint8_t>(random()));
    }
  }
  if (random() % 8 == 0) input.push_back(27);
  return input;
}

TEST(ProgramFuzz, SeededRunKeepsEveryRule) {
  std::mt19937 random(7704);
  fuzzing::Outcome total;
  for (int run = 0; run < 400; ++run) {
    const auto input = random_input(random);
    const fuzzing::Outcome o = fuzzing::run_and_check(input.data(), input.size());
    ASSERT_TRUE(o.ok) << "run " << run << ": " << o.failure;
    total.writes_ok += o.writes_ok;
    total.writes_failed += o.writes_failed;
    total.reads_ok += o.reads_ok;
    total.reads_failed += o.reads_failed;
  }
  // The run reached every outcome the rules speak of.
  EXPECT_GT(total.writes_ok, 0);
  EXPECT_GT(total.writes_failed, 0);
  EXPECT_GT(total.reads_ok, 0);
  EXPECT_GT(total.reads_failed, 0);
}

}  // namespace
