// Read, then write back with nothing edited: the pager keeps every word it
// held, but for word 9 (the SPF word as read), which the write defines so,
// and the program's own password and LCD words, which stand in both images
// of this table because the program wrote both.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/eeprom_93c66.h"
#include "tests/bench_run.h"
#include "tests/screen_texts.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

struct Settings {
  const char* name;
  std::vector<std::string> args;  // of `program`
};

const std::vector<Settings> kTable = {
    {"defaults (931.1625 MHz)", {}},
    {"150.1250 MHz, first band", {"--frequency", "150.1250"}},
    {"135.0001 MHz, first band's lower edge", {"--frequency", "135.0001"}},
    {"189.9999 MHz, first band's upper edge", {"--frequency", "189.9999"}},
    {"450.0000 MHz, second band", {"--frequency", "450.0000"}},
    {"931.1621 MHz, third band", {"--frequency", "931.1621"}},
    {"999.9999 MHz", {"--frequency", "999.9999"}},
    {"135.0000 MHz, below every band", {"--frequency", "135.0000", "--force"}},
    {"190.0000 MHz, between bands", {"--frequency", "190.0000", "--force"}},
    {"900.0000 MHz, between bands", {"--frequency", "900.0000", "--force"}},
    {"071.8000 MHz, the lowest N", {"--frequency", "071.8000", "--force"}},
    {"re-alert off", {"--realert", "0"}},
    {"re-alert 30 s", {"--realert", "30", "--frequency", "150.1250"}},
    {"re-alert 60 s", {"--realert", "60", "--frequency", "450.0000"}},
    {"english", {"--language", "english"}},
    {"cyrillic", {"--language", "cyrillic"}},
    {"linguist", {"--language", "linguist"}},
    {"spanish", {"--language", "spanish"}},
    {"portuguese", {"--language", "portuguese"}},
    {"lowest addresses", {"--address-a", "8", "--address-b", "0", "--address-c", "8", "--address-d", "0"}},
    {"highest addresses",
     {"--address-a", "2097151", "--address-b", "2097151", "--address-c", "2097151", "--address-d", "2097151"}},
    {"every option away from its default",
     {"--baud", "2400", "--antenna", "1", "--polarity", "negative", "--date-format", "DD-MM-YY", "--realert", "30",
      "--language", "spanish", "--frequency", "152.4500", "--address-a", "1234567"}},
};

// A short write cycle: the ready polls are not what this test is about.
const bench::BenchConfig& quick_pager() {
  static const bench::BenchConfig config = [] {
    bench::BenchConfig c;
    c.write_cycle_ns = 10'000;
    return c;
  }();
  return config;
}

// The pager that `program` writes for `s`, on an erased chip.
Eeprom93C66::Words written(const Settings& s) {
  CommandRun writer(quick_pager());
  EXPECT_EQ(writer.run([&] {
    std::vector<std::string> a = {"program"};
    a.insert(a.end(), s.args.begin(), s.args.end());
    return a;
  }()),
            0)
      << writer.err;
  return writer.bench.pager().words();
}

// What a read and a write without edits must leave: the same words, with
// word 9 the SPF word as read.
Eeprom93C66::Words expected_after_round_trip(Eeprom93C66::Words w) {
  w[9] = w[8];
  return w;
}

TEST(ReadThenWriteBack, F4ThenF1AfterARestartKeepsThePager) {
  for (const Settings& s : kTable) {
    SCOPED_TRACE(s.name);
    const Eeprom93C66::Words pager = written(s);
    BenchRun screen(quick_pager());  // a fresh start of the program on that pager
    screen.bench.pager().words() = pager;
    screen.run({0, kF4, kAck, 0, kF1, kAck});
    EXPECT_EQ(screen.bench.pager().words(), expected_after_round_trip(pager));
    EXPECT_EQ(text_at(screen.keyboard.screens_at_reads()[5], 1, 20, 40), padded(kWriteOk).substr(0, 40));
  }
}

TEST(ReadThenWriteBack, ProgramFromThePagerKeepsThePager) {
  for (const Settings& s : kTable) {
    SCOPED_TRACE(s.name);
    const Eeprom93C66::Words pager = written(s);
    CommandRun again(quick_pager());
    again.bench.pager().words() = pager;
    ASSERT_EQ(again.run({"program", "--from-pager"}), 0) << again.err;
    EXPECT_EQ(again.bench.pager().words(), expected_after_round_trip(pager));
  }
}

TEST(ReadThenWriteBack, AChangedAddressChangesOnlyItsWords) {
  const Eeprom93C66::Words pager = written(kTable[1]);  // 150.1250 MHz
  BenchRun screen(quick_pager());
  screen.bench.pager().words() = pager;
  screen.run(keys({{0, kF4, kAck}, {2}, typed("4321"), {13}, {0, kF1, kAck}}));
  Eeprom93C66::Words expected = expected_after_round_trip(pager);
  expected[2] = 0x8010;  // 4321 = 0x10E1
  expected[3] = 0xE100;
  expected[19] = pager[19];
  EXPECT_EQ(screen.bench.pager().words(), expected);
  EXPECT_EQ(text_at(screen.keyboard.screens_at_reads()[2], 29, 13, 12), "150.1250 MHz");
}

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
    const std::string settings = dir + "/km7704-settings.json";
    std::ofstream(settings) << show.out;
    CommandRun again(quick_pager());
    ASSERT_EQ(again.run({"program", "--force", "--settings", settings}), 0) << again.err;
    EXPECT_EQ(again.bench.pager().words(), pager);
    std::remove(settings.c_str());
  }
}

TEST(SettingsFile, AHandWrittenPartKeepsTheRestAndTheCommandLineWins) {
  const std::string settings = testing::TempDir() + "/km7704-part.json";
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
