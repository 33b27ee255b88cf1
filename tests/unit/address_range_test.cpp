// The pager's address range is written once (record/image_layout.h): the
// address check, F5 and F6, the batch's stepping, the enable flag of the
// image and every text that names the range follow it.
#include <gtest/gtest.h>

#include <string>

#include "cli/batch.h"
#include "cli/program_settings.h"
#include "edit/editing.h"
#include "record/image_layout.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"

namespace {

std::string range(const char* between) {
  return std::to_string(kLowestAddress) + between + std::to_string(kHighestAddress);
}

TEST(AddressRange, TheChecksStopAtItsEnds) {
  EXPECT_TRUE(address_acceptable(0));
  EXPECT_FALSE(address_acceptable(kLowestAddress - 1));
  EXPECT_TRUE(address_acceptable(kLowestAddress));
  EXPECT_TRUE(address_acceptable(kHighestAddress));
  EXPECT_FALSE(address_acceptable(kHighestAddress + 1));
  EXPECT_EQ(address_enable_flag(kLowestAddress - 1), 0u);
  EXPECT_EQ(address_enable_flag(kLowestAddress), kAddressEnable);
  EXPECT_EQ(cli::stepped(kHighestAddress - 1, 1), kHighestAddress);
  EXPECT_EQ(cli::stepped(kHighestAddress, 1), std::nullopt);
  EXPECT_EQ(cli::stepped(0, 1), 0u);  // not used: it stays not used
}

TEST(AddressRange, F5AndF6WrapAtItsEnds) {
  using testing_support::BenchRun, testing_support::kF5, testing_support::kF6;
  BenchRun up;
  up.run({1, 0, kF5}, [] { code.addressA = kHighestAddress; });
  EXPECT_EQ(code.addressA, kLowestAddress);
  BenchRun down;
  down.run({1, 0, kF6}, [] { code.addressA = kLowestAddress; });
  EXPECT_EQ(code.addressA, kHighestAddress);
}

TEST(AddressRange, EveryTextNamesIt) {
  EXPECT_NE(std::string(kAddressError).find(range(" to ")), std::string::npos) << kAddressError;
  EXPECT_EQ(std::string(cli::kAddressRangeText), "0 (not used) or " + range(" to "));
}

}  // namespace
