// Settings of `program`, one for each kind of pager image, and the pager
// each gives: shared by the read-then-write-back tests and the settings
// file's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/eeprom_93c66.h"
#include "bench/virtual_bench.h"
#include "tests/unit/bench_run.h"

namespace testing_support {

struct Settings {
  const char* name;
  std::vector<std::string> args;  // of `program`
};

inline const std::vector<Settings> kTable = {
    {"defaults (931.1625 MHz)", {}},
    {"150.1250 MHz, first band", {"--frequency", "150.1250"}},
    {"135.0001 MHz, first band's lower edge", {"--frequency", "135.0001"}},
    {"189.9999 MHz, first band's upper edge", {"--frequency", "189.9999"}},
    {"450.0000 MHz, second band", {"--frequency", "450.0000"}},
    {"931.1621 MHz, third band", {"--frequency", "931.1621"}},
    {"999.9999 MHz", {"--frequency", "999.9999"}},
    {"135.0000 MHz, below every band", {"--frequency", "135.0000", "--any-frequency"}},
    {"190.0000 MHz, between bands", {"--frequency", "190.0000", "--any-frequency"}},
    {"900.0000 MHz, between bands", {"--frequency", "900.0000", "--any-frequency"}},
    {"071.8000 MHz, the lowest N", {"--frequency", "071.8000", "--any-frequency"}},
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

// A short write cycle: the ready polls are not what these tests are about.
inline const bench::BenchConfig& quick_pager() {
  static const bench::BenchConfig config = [] {
    bench::BenchConfig c;
    c.write_cycle_ns = 10'000;
    return c;
  }();
  return config;
}

// The pager that `program` writes for `s`, on an erased chip.
inline bench::Eeprom93C66::Words written(const Settings& s) {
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

}  // namespace testing_support
