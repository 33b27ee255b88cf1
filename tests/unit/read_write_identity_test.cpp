// Read, then write back with nothing edited: the pager keeps every word it
// held, but for word 9 (the SPF word as read), which the write defines so,
// and the program's own password and LCD words, which stand in both images
// of the settings table (tests/record_settings.h) because the program wrote
// both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/eeprom_93c66.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/record_settings.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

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

}  // namespace
