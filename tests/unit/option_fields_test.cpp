// SPACE on the option fields: each state machine's full cycle, its SPF bits,
// and the states that change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/main_screen.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"

namespace {

using namespace testing_support;

struct Step {
  std::string text;
  std::uint32_t bits;   // the field's SPF bits afterwards
  std::uint32_t state;  // its state variable afterwards
};

struct Cycle {
  int field;
  std::uint32_t mask;
  std::function<std::uint32_t()> state;
  std::vector<Step> steps;
};

std::string field_text(const BenchRun& run, int field, std::size_t n) {
  const FieldPosition& f = kFieldPositions[field - 1];
  return text_at(run.last_screen(), f.col, f.row, static_cast<int>(n));
}

TEST(OptionFields, EachFieldStepsThroughItsFullCycle) {
  const std::vector<Cycle> cycles = {
      {5, 0x0030, [] { return code.baud_rate; }, {{"2400", 0x10, 0x10}, {"512 ", 0x20, 0x20}, {"1200", 0x30, 0x30}}},
      {6, 0x0040, [] { return code.beep_tone; }, {{"1", 0x40, 1}, {"0", 0, 0}}},
      {7, 0x8000, [] { return code.polarity; }, {{"Negative", 0x8000, 0x80}, {"Positive", 0, 0}}},
      {8,
       0x7000,
       [] { return code.language; },
       {{"Cyrillic         ", 0x1000, 1},
        {"Linguist         ", 0x2000, 2},
        {"Spanish        ", 0x3000, 3},
        {"Portuguese        ", 0x4000, 4},
        {"English         ", 0, 0}}},
      {9, 0x0008, [] { return Date_Format; }, {{"DD-MM-YY", 0, 1}, {"MM-DD-YY", 0x0008, 0}}},
      {10,
       0x0002,
       [] { return ReAlert_Time * 1000 + ReAlert_Count; },
       {{"30 Second", 0x0002, 1054}, {"60 Second", 0x0002, 2104}, {"0        ", 0, 0}}},
  };
  for (const Cycle& c : cycles) {
    for (std::size_t presses = 1; presses <= c.steps.size(); ++presses) {
      BenchRun run;
      run.run(keys({{c.field}, std::vector<int>(presses, ' ')}));
      const Step& s = c.steps[presses - 1];
      SCOPED_TRACE("field " + std::to_string(c.field) + ", " + std::to_string(presses) + " presses");
      EXPECT_EQ(field_text(run, c.field, s.text.size()), s.text);
      EXPECT_TRUE(colour_of(run.last_screen(), kFieldPositions[c.field - 1].col, kFieldPositions[c.field - 1].row,
                            static_cast<int>(s.text.size()), 7));
      EXPECT_EQ(eepary[8] & c.mask, s.bits);
      EXPECT_EQ(eepary[8] & ~c.mask, 0x00B8u & ~c.mask);  // no other bit, and the upper half 0
      EXPECT_EQ(c.state(), s.state);
      EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), c.field);
    }
  }
}

struct Unchanged {
  const char* name;
  int field;
  std::function<void()> setup;
};

TEST(OptionFields, StatesWithoutANextStepAndNonOptionFieldsChangeNothing) {
  const std::vector<Unchanged> cases = {
      {"language 5", 8, [] { code.language = 5; }},
      {"language 7", 8, [] { code.language = 7; }},
      {"baud 0x00", 5, [] { code.baud_rate = 0x00; }},
      {"baud 0x40", 5, [] { code.baud_rate = 0x40; }},
      {"re-alert 3", 10, [] { ReAlert_Time = 3; }},
      {"address A", 1, [] {}},
      {"address D", 4, [] {}},
      {"frequency", 11, [] {}},
  };
  for (const Unchanged& c : cases) {
    BenchRun run;
    run.run({c.field, ' ', ' '}, c.setup);
    SCOPED_TRACE(c.name);
    const auto& screens = run.keyboard.screens_at_reads();
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(screens.back().row_text(r), screens.front().row_text(r)) << r;
    EXPECT_EQ(eepary[8], 0x00B8u);
    EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), c.field);
  }
}

struct Disagreeing {
  const char* name;
  int field;
  std::function<void()> setup;
  std::string text;
  std::uint32_t spf;
  std::function<bool()> state_ok;
};

TEST(OptionFields, TheStepFollowsTheStateVariableNotTheSpfBits) {
  const std::vector<Disagreeing> cases = {
      {"polarity 0 with bit 15 set", 7, [] { eepary[8] |= 0x8000; }, "Negative", 0x80B8,
       [] { return code.polarity == 0x80; }},
      {"polarity 1", 7, [] { code.polarity = 0x01; }, "Positive", 0x00B8, [] { return code.polarity == 0; }},
      {"date format 5", 9, [] { Date_Format = 5; }, "MM-DD-YY", 0x00B8, [] { return Date_Format == 0; }},
      {"antenna 0x03", 6, [] { code.beep_tone = 0x03; }, "0", 0x00B8, [] { return code.beep_tone == 0x02; }},
      {"antenna 0xFE", 6, [] { code.beep_tone = 0xFE; }, "1", 0x00F8, [] { return code.beep_tone == 0xFF; }},
      {"baud 0x20 with bits 00", 5, [] { code.baud_rate = 0x20, eepary[8] &= ~0x30u; }, "1200", 0x00B8,
       [] { return code.baud_rate == 0x30; }},
  };
  for (const Disagreeing& c : cases) {
    BenchRun run;
    run.run({c.field, ' '}, c.setup);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(field_text(run, c.field, c.text.size()), c.text);
    EXPECT_EQ(eepary[8], c.spf);
    EXPECT_TRUE(c.state_ok());
  }
}

TEST(OptionFields, SixtySecondsToOffCoversTheOldText) {
  BenchRun run;
  run.run({10, ' ', ' ', ' '});
  EXPECT_EQ(field_text(run, 10, 12), "0           ");
}

}  // namespace
