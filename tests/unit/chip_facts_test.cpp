// The 93C66's facts are written once: its size (adapters/eeprom_chip.h) and
// the bench chip's write cycle (bench/eeprom_93c66.h). The pager file, the
// commands, the options and their help follow them.
#include <gtest/gtest.h>

#include <string>

#include "adapters/eeprom_chip.h"
#include "adapters/pager_file.h"
#include "bench/eeprom_93c66.h"
#include "bench/virtual_bench.h"
#include "cli/chip_access.h"
#include "cli/option_table.h"
#include "cli/options.h"

namespace {

bool names(const char* text, const std::string& fact) { return std::string(text).find(fact) != std::string::npos; }

TEST(ChipFacts, TheWriteCycleOfTheBenchIsTheDefaultEverywhere) {
  EXPECT_EQ(bench::BenchConfig{}.write_cycle_ns, bench::kWriteCycleNs);
  EXPECT_EQ(std::uint64_t{cli::Options{}.write_cycle_us} * 1000, bench::kWriteCycleNs);
  const cli::OptionRow* row = cli::find_option("write-cycle-us");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(names(row->help, "(default " + std::to_string(bench::kWriteCycleNs / 1000) + ")")) << row->help;
}

TEST(ChipFacts, TheChipsSizeIsTheCommandsAndThePagerFiles) {
  EXPECT_EQ(static_cast<int>(bench::Eeprom93C66::Words{}.size()), platform::kChipWords);
  EXPECT_EQ(cli::kWholeChip, platform::kChipWords);
  EXPECT_EQ(platform::kPagerFileSize, 2u * platform::kChipWords);
  const std::string words = std::to_string(platform::kChipWords) + " words";
  for (const char* command : {"dump", "restore", "verify"}) {
    const cli::CommandRow* row = cli::find_command(command);
    ASSERT_NE(row, nullptr) << command;
    EXPECT_TRUE(names(row->description, words)) << row->description;
  }
  EXPECT_TRUE(names(cli::find_command("dump")->description, std::to_string(platform::kPagerFileSize) + " bytes"));
}

}  // namespace
