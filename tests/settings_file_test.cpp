// The settings file of `program --settings`: what `show --json` writes
// reproduces the pager, and a hand-written part of one keeps the rest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/eeprom_93c66.h"
#include "tests/bench_run.h"
#include "tests/record_settings.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

// show --json of every pager of the table, fed back into program --settings
// on an erased pager, gives the same pager.
TEST(SettingsFile, ShowJsonFedToProgramSettingsReproducesEveryImage) {
  const std::string dir = testing::TempDir();
  for (const Settings& s : kTable) {
    SCOPED_TRACE(s.name);
    const Eeprom93C66::Words pager = written(s);
    CommandRun show(quick_pager());
    show.bench.pager().words() = pager;
    ASSERT_EQ(show.run({"show", "--json"}), 0) << show.err;
    const std::string settings = dir + "/km7704-settings-" + std::to_string(::getpid()) + ".json";
    std::ofstream(settings) << show.out;
    CommandRun again(quick_pager());
    ASSERT_EQ(again.run({"program", "--force", "--settings", settings}), 0) << again.err;
    EXPECT_EQ(again.bench.pager().words(), pager);
    std::remove(settings.c_str());
  }
}

TEST(SettingsFile, AHandWrittenPartKeepsTheRestAndTheCommandLineWins) {
  const std::string settings = testing::TempDir() + "/km7704-part-" + std::to_string(::getpid()) + ".json";
  std::ofstream(settings) << R"({"addresses": {"a": 1234, "b": {"value": 8}}, "language": "spanish",
                                 "frequency_mhz": 150.125, "date_format": "dd-mm-yy"})";
  CommandRun from_file(quick_pager());
  ASSERT_EQ(from_file.run({"program", "--settings", settings, "--address-b", "99"}), 0) << from_file.err;
  CommandRun typed(quick_pager());
  ASSERT_EQ(typed.run({"program", "--address-a", "1234", "--address-b", "99", "--language", "spanish", "--frequency",
                       "150.1250", "--date-format", "DD-MM-YY"}),
            0);
  EXPECT_EQ(from_file.bench.pager().words(), typed.bench.pager().words());
  std::ofstream(settings) << R"({"baud_rate": 1200, "colour": "red"})";
  CommandRun unknown(quick_pager());
  EXPECT_EQ(unknown.run({"program", "--settings", settings}), 2);
  EXPECT_EQ(unknown.err, "km7704: " + settings + ": unknown key 'colour'\n");
  EXPECT_EQ(unknown.bench.pager().words()[12], 0xFFFF);  // nothing written
  std::remove(settings.c_str());
}

}  // namespace
