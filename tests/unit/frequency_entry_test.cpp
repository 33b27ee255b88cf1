// Typing the frequency: the calculation of Frequncy, the synthesizer
// counters and the band flag, and the messages on row 19.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;

constexpr int kEnter = 13, kTab = 9, kBackspace = 8, kFrequencyField = 11;
const char* const kNError = "   ERROR !  N_Counter is not in range of [4032,262143]";
const char* const kRError = "   ERROR !  R_Counter is not in range of [40,65528]";
const char* const kFormError = "   ERROR !  Type the frequency as 3 digits, the point and 4 digits";
const std::string kStatusLine = padded(kStatusCaption);

// Types each entry on the frequency field, ending it with Enter.
std::vector<int> entries(const std::vector<std::string>& typed_entries) {
  std::vector<int> k;
  for (const std::string& e : typed_entries) {
    k.push_back(kFrequencyField);
    const auto t = typed(e);
    k.insert(k.end(), t.begin(), t.end());
    if (e.size() < 9) k.push_back(kEnter);
  }
  return k;
}

struct FrequencyCase {
  std::vector<std::string> typed;  // the last one is checked
  float frequency;
  std::uint32_t n, r;
  bool band;
  std::optional<std::string> row19;  // the message, or the STATUS line untouched
};

TEST(FrequencyEntry, CalculatesTheCountersAndTheBand) {
  const std::vector<FrequencyCase> cases = {
      {{"931.1625"}, 931162.5f, 72781, 640, false, {}},
      {{"931.1621"}, 931162.125f, 72780, 640, false, {}},
      {{"150.0000"}, 150000.0f, 10288, 128, true, {}},
      {{"450.0000"}, 450000.0f, 34288, 384, false, {}},
      {{"150.0000", "135.0000"}, 135000.0f, 9088, 128, true, {}},  // in no band: R and the flag stay
      {{"450.0000", "190.0000"}, 190000.0f, 13488, 384, false, {}},
      {{"150.0000", "900.0000"}, 900000.0f, 70288, 128, true, {}},
      {{"450.0000", "135.0001"}, 135000.09375f, 9088, 128, true, {}},
      {{"931.1625", "071.8000"}, 71800.0f, 4032, 640, false, {}},
      {{"931.1625", "071.7999"}, 71799.9f, 4031, 640, false, kNError},
      {{"931.1625", "021.3999"}, 21399.9f, 0, 640, false, kNError},
      {{"931.1625", "000.0000"}, 0.0f, 4294965584u, 640, false, kNError},
      {{"050.0000"}, 50000.0f, 2288, 0, false, kRError},  // the R message replaces the N message
      {{"9311625"}, 931625.0f, 72818, 640, false, {}},    // a digit in place of the point is not read
      {{"999.9999"}, 999999.875f, 78287, 640, false, {}},
      {{"931.16259"}, 931162.5f, 72781, 640, false, {}},  // nine characters end the entry
  };
  for (const FrequencyCase& c : cases) {
    BenchRun run;
    run.run(entries(c.typed));
    SCOPED_TRACE(c.typed.back());
    EXPECT_EQ(Frequncy, c.frequency);
    EXPECT_EQ(N_Counter, c.n);
    EXPECT_EQ(R_Counter, c.r);
    EXPECT_EQ((eepary[8] & 0x0004) != 0, c.band);
    EXPECT_EQ(eepary[8] & ~0x0004u, 0x00B8u);
    const platform::Console& s = run.last_screen();
    if (c.row19) {
      EXPECT_EQ(s.row_text(19), padded(*c.row19));
      EXPECT_TRUE(colour_of(s, 1, 19, 80, 9));
      EXPECT_EQ(text_at(s, 29, 13, 8), "        ");  // the typed frequency blanked
    } else {
      EXPECT_EQ(s.row_text(19), kStatusLine);
    }
    EXPECT_EQ(s.colour(), 7);
    EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), 1);  // the cursor moves on, error or not
  }
}

TEST(FrequencyEntry, TheFieldShowsWhatWasTypedAndTheBufferHoldsIt) {
  BenchRun run;
  run.run(entries({"145.1250"}));
  EXPECT_EQ(text_at(run.last_screen(), 29, 13, 12), "145.1250 MHz");
  EXPECT_EQ(std::vector<int>(valuex[0], valuex[0] + 9), (std::vector<int>{1, 4, 5, 46, 1, 2, 5, 0, 0}));
  BenchRun default_entry;
  default_entry.run(entries({"931.1625"}));
  EXPECT_EQ(std::vector<int>(valuex[0], valuex[0] + 9), (std::vector<int>{9, 3, 1, 46, 1, 6, 2, 5, 0}));
}

TEST(FrequencyEntry, AnErrorBlanksEightCellsAndLeavesTheNinthCharacter) {
  BenchRun run;
  run.run(keys({{kFrequencyField}, typed("000.00001")}));
  EXPECT_EQ(text_at(run.last_screen(), 29, 13, 12), "        1MHz");
}

TEST(FrequencyEntry, Row19IsClearedOnlyByADigitAfterBackspaceEmptiedTheEntry) {
  BenchRun run;
  run.run(keys({entries({"931.1625", "000.0000"}), {kFrequencyField}, typed("9"), {kBackspace}, typed("4")}));
  const auto& screens = run.keyboard.screens_at_reads();
  const platform::Console& after_first_digit = screens[screens.size() - 3];
  const platform::Console& after_backspace = screens[screens.size() - 2];
  EXPECT_EQ(after_first_digit.row_text(19), padded(kNError));  // the digit that starts an entry clears nothing
  EXPECT_EQ(after_backspace.row_text(19), padded(kNError));
  EXPECT_EQ(run.last_screen().row_text(19), std::string(80, ' '));  // the STATUS line with it
  EXPECT_TRUE(colour_of(run.last_screen(), 1, 19, 80, 7));
}

TEST(FrequencyEntry, APointWhereADigitBelongsChangesNothing) {
  for (const std::string entry : {"93.11625", "9.311625", "931.1.62", "931.162."}) {
    BenchRun run;
    run.run(keys({entries({"150.0000"}), entries({entry})}));
    SCOPED_TRACE(entry);
    EXPECT_EQ(Frequncy, 150000.0f);
    EXPECT_EQ(N_Counter, 10288u);
    EXPECT_EQ(R_Counter, 128u);
    EXPECT_EQ(eepary[8], 0x00BCu);  // the band flag as it was
    EXPECT_EQ(std::vector<int>(valuex[0], valuex[0] + 9), (std::vector<int>{1, 5, 0, 46, 0, 0, 0, 0, 0}));
    EXPECT_EQ(text_at(run.last_screen(), 29, 13, 12), "150.0000 MHz");  // as typed before
    EXPECT_EQ(run.last_screen().row_text(19), padded(kFormError));
    EXPECT_TRUE(colour_of(run.last_screen(), 1, 19, 80, 9));
    EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), 1);
  }
  BenchRun short_entry;  // the field shows again what was typed, blanks included
  short_entry.run(keys({{kFrequencyField}, typed("93"), {kTab}, {kFrequencyField}, typed("931.162."), {kEnter}}));
  EXPECT_EQ(text_at(short_entry.last_screen(), 29, 13, 12), "93       MHz");
  BenchRun ninth;  // a point as the ninth character is never read
  ninth.run(entries({"150.0000."}));
  EXPECT_EQ(Frequncy, 150000.0f);
  EXPECT_EQ(ninth.last_screen().row_text(19), kStatusLine);
}

}  // namespace
