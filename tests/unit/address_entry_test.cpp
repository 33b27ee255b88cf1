// Address stepping with F5 and F6, and typing an address with its check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;

const char* const kAddressError = "   ERROR !  Your Must Input 8 to 2097151";
constexpr int kEnter = 13, kTab = 9, kBackspace = 8;

struct StepCase {
  std::uint32_t from;
  int key;
  std::uint32_t to;
};

TEST(AddressStepping, WrapsAsymmetricallyInsideTheAddressRange) {
  const std::vector<StepCase> cases = {
      {2097151, kF5, 8}, {8, kF6, 2097151}, {0, kF6, 2097151},       {0, kF5, 1},     {7, kF5, 8},
      {9, kF6, 8},       {2097152, kF5, 8}, {3000000, kF6, 2999999}, {100, kF5, 101}, {100, kF6, 99},
  };
  for (int field : {1, 4}) {
    for (const StepCase& c : cases) {
      BenchRun run;
      run.run({field, 0, c.key}, [&] { address_member(field - 1) = c.from; });
      SCOPED_TRACE(std::to_string(c.from) + (c.key == kF5 ? " F5" : " F6") + " on field " + std::to_string(field));
      EXPECT_EQ(address_member(field - 1), c.to);
      const int col = field == 1 ? 29 : 61, row = field == 1 ? 5 : 6;
      const std::string shown = std::to_string(c.to);
      EXPECT_EQ(text_at(run.last_screen(), col, row, 7), shown + std::string(7 - shown.size(), ' '));
      EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), field);
    }
  }
}

TEST(AddressStepping, UpFromZeroCountsThroughOneToSevenAndDownSkipsThem) {
  BenchRun run;
  run.run(keys({{1}, ext(kF5), ext(kF5), ext(kF5), ext(kF5), ext(kF5), ext(kF5), ext(kF5), ext(kF5)}));
  EXPECT_EQ(code.addressA, 8u);
  BenchRun down;
  down.run(keys({{1}, ext(kF6), ext(kF6)}), [] { code.addressA = 9; });
  EXPECT_EQ(code.addressA, 2097151u);
}

TEST(AddressStepping, OtherFieldsWriteNothingAndKeepTheCursor) {
  for (int field : {5, 8, 11}) {
    BenchRun run;
    run.run(keys({{field}, ext(kF5), ext(kF6)}));
    const auto& screens = run.keyboard.screens_at_reads();
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(screens.back().row_text(r), screens.front().row_text(r)) << r;
    EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), field);
    EXPECT_EQ(code.addressA + code.addressB + code.addressC + code.addressD, 0u);
  }
}

struct EntryCase {
  const char* name;
  std::vector<int> keys;  // typed on field 2 (Address B)
  std::uint32_t stored;
  std::string shown;  // row 5 from column 61, 8 cells
  bool error_shown;   // the range error on row 20 at the last key read
  int next_field;     // where the cursor waits at the last key read; 0: still in the entry
};

TEST(AddressEntry, TypedDigitsBecomeTheAddressOrAreRejected) {
  const std::vector<EntryCase> cases = {
      {"seven digits end the entry", typed("1234567"), 1234567, "1234567 ", false, 3},
      {"three digits and Enter", keys({typed("123"), {kEnter}}), 123, "123     ", false, 3},
      {"leading zeros", typed("0000123"), 123, "0000123 ", false, 3},
      {"shown as typed", keys({typed("0012"), {kTab}}), 12, "0012    ", false, 3},
      {"0 is accepted", keys({typed("0"), {kEnter}}), 0, "0       ", false, 3},
      {"8 is accepted", keys({typed("8"), {kEnter}}), 8, "8       ", false, 3},
      {"2097151 is accepted", typed("2097151"), 2097151, "2097151 ", false, 3},
      {"7 is rejected and stays stored", keys({typed("7"), {kEnter}}), 7, "        ", true, 0},
      {"2097152 is rejected", typed("2097152"), 2097152, "        ", true, 0},
      {"seven nines are rejected at once", typed("9999999"), 9999999, "        ", true, 0},
      {"5 Enter Enter: position 6 still holds 5", keys({typed("5"), {kEnter, kEnter}}), 5, "        ", true, 0},
      {"then 0 Enter is accepted", keys({typed("5"), {kEnter, kEnter}, typed("0"), {kEnter}}), 0, "0       ", false, 3},
      // The message stays until a digit clears it.
      {"nines, then Enter on an empty entry stores 0", keys({typed("9999999"), {kEnter}}), 0, "        ", true, 3},
      {"Backspace", keys({typed("123"), {kBackspace}, typed("4"), {kEnter}}), 124, "124     ", false, 3},
      {"Backspace past the start", keys({typed("1"), {kBackspace, kBackspace}, typed("9"), {kEnter}}), 9, "9       ",
       false, 3},
      {"extended keys and Esc are ignored, scan codes 48-57 are digits",
       keys({typed("1"), {27}, ext(kF1), ext(kUp), {0, '2'}, {kEnter}}), 12, "12      ", false, 3},
  };
  for (const EntryCase& c : cases) {
    BenchRun run;
    run.run(keys({{2}, c.keys}));
    SCOPED_TRACE(c.name);
    EXPECT_EQ(code.addressB, c.stored);
    const platform::Console& s = run.last_screen();
    EXPECT_EQ(text_at(s, 61, 5, 8), c.shown);
    if (c.error_shown) {
      EXPECT_EQ(s.row_text(20), padded(kAddressError));
      EXPECT_TRUE(colour_of(s, 1, 20, 80, 9));
    } else {
      EXPECT_EQ(s.row_text(20), std::string(80, ' '));
    }
    if (c.next_field == 0)
      EXPECT_EQ(run.keyboard.cursor_at_reads().back(), (std::pair<int, int>{61, 5}));  // the field's first cell
    else
      EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), c.next_field);
    EXPECT_EQ(s.colour(), 7);
    EXPECT_EQ(code.addressA + code.addressC + code.addressD, 0u);
  }
}

TEST(AddressEntry, TheBufferHoldsTheDigitsRightAligned) {
  BenchRun run;
  run.run(keys({{1}, typed("123"), {kEnter}}));
  EXPECT_EQ(std::vector<int>(value[0], value[0] + 7), (std::vector<int>{0, 0, 0, 0, 1, 2, 3}));
  BenchRun back;
  back.run(keys({{1}, typed("123"), {kBackspace}}));
  EXPECT_EQ(std::vector<int>(value[0], value[0] + 7), (std::vector<int>{1, 2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(text_at(back.last_screen(), 29, 5, 7), "12     ");
  EXPECT_EQ(back.keyboard.cursor_at_reads().back(), (std::pair<int, int>{31, 5}));
}

TEST(AddressEntry, TheNextDigitAfterARejectionClearsTheStatusLine) {
  BenchRun run;
  run.run(keys({{3}, typed("5"), {kEnter}, typed("1")}));
  const auto& screens = run.keyboard.screens_at_reads();
  EXPECT_EQ(screens[screens.size() - 2].row_text(20), padded(kAddressError));  // before the digit
  EXPECT_EQ(run.last_screen().row_text(20), std::string(80, ' '));
  EXPECT_TRUE(colour_of(run.last_screen(), 1, 20, 80, 7));
  EXPECT_EQ(text_at(run.last_screen(), 29, 6, 8), "1       ");
  EXPECT_EQ(code.addressC, 5u);  // the rejected value until an accepted one replaces it
}

TEST(AddressEntry, TheDigitThatStartsAnEntryDoesNotClearTheStatusLine) {
  BenchRun run;  // rejected, then accepted as 0 by Enter alone: the message stays
  run.run(keys({{1}, typed("9999999"), {kEnter}, typed("4")}));
  EXPECT_EQ(field_at(run.keyboard.cursor_at_reads()[run.keyboard.cursor_at_reads().size() - 2]), 2);
  EXPECT_EQ(run.last_screen().row_text(20), padded(kAddressError));  // while "4" is typed into Address B
  EXPECT_EQ(text_at(run.last_screen(), 61, 5, 7), "4      ");
}

}  // namespace
