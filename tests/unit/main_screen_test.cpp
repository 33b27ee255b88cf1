// The main screen cell by cell, and where every key leaves the field cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;

const std::vector<std::string> kMainScreen = {
    kTitleRow,
    "",
    "                           Address Identify",
    "",
    "       (a) Address A      : 0            (b) Address B    : 0             ",
    "       (c) Address C      : 0            (d) Address D    : 0             ",
    "",
    "                            Description of SPF                            ",
    "",
    "       (e) Baud Rate      : 1200         (f) Antenna Set    : 0           ",
    "       (g) Signal Polarity: Positive     (h) Pager Language : English     ",
    "       (k) Date Format    : MM-DD-YY     (j) ReAlert Time   : 0           ",
    "       (i) Frequency      : 931.16250MHz                                  ",
    "",
    "",
    "",
    "",
    "",
    kStatusCaption,
    "",
    std::string(79, '\xCD'),
    " SPACE-Change SPF Value      F1-EEPROM Write      F5-Value Inc      Esc-Exit",
    kKeyGuideRow23,
    "",
    "",
};

TEST(MainScreen, IsDrawnCellByCellWithTheStatusCaptionInColour12) {
  BenchRun run;
  run.run({});
  ASSERT_FALSE(run.exit_status);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(run.console.row_text(r), padded(kMainScreen[r - 1])) << "row " << r;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const bool caption = r == 19 && c >= 36 && c <= 41;
      ASSERT_EQ(run.console.cell(c, r).colour, caption ? 12 : 7) << c << "," << r;
    }
  EXPECT_EQ(run.console.colour(), 7);
  ASSERT_EQ(run.keyboard.cursor_at_reads().size(), 1u);
  EXPECT_EQ(run.keyboard.cursor_at_reads()[0], (std::pair<int, int>{29, 5}));  // waiting on field 1
}

struct Move {
  int from;  // the field the key is pressed on
  std::vector<int> key;
  int to;  // where the cursor waits for the next key
};

TEST(Navigation, EveryKeyLeavesTheCursorOnTheFieldOfTheKeyTables) {
  const std::vector<Move> moves = {
      // extended keys
      {5, {0, kF1, 'k'}, 1},
      {11, {0, kF4, 'k'}, 1},  // after the key that acknowledges the result
      {4, {0, kF2, '1', 'k'}, 5},
      {11, {0, kF2, 'x', 'k'}, 1},  // the guide's two reads
      {3, ext(kF5), 3},
      {7, ext(kF6), 7},
      {1, ext(kUp), 1},
      {2, ext(kUp), 1},
      {3, ext(kUp), 1},
      {4, ext(kUp), 2},
      {11, ext(kUp), 9},
      {1, ext(kLeft), 1},
      {2, ext(kLeft), 1},
      {8, ext(kLeft), 7},
      {1, ext(kRight), 2},
      {11, ext(kRight), 1},
      {1, ext(kDown), 3},
      {9, ext(kDown), 11},
      {10, ext(kDown), 1},
      {11, ext(kDown), 1},
      {6, ext(kF3), 6},
      {6, ext(kHome), 6},
      {6, ext(kPgDn), 6},
      {6, ext(0x44), 6},
      {6, ext(0x3A), 6},
      {6, ext(0x51), 6},
      {6, ext(0x85), 6},
      // plain codes
      {7, {1}, 1},
      {1, {2}, 2},
      {1, {8}, 8},
      {1, {9}, 9},  // Ctrl+H is Backspace, Ctrl+I Tab
      {1, {11}, 11},
      {5, {12}, 1},
      {5, {14}, 1},
      {1, {15}, 9},
      {5, {16}, 1},
      {5, {13}, 6},
      {11, {13}, 1},
      {4, {24}, 4},  // Ctrl+X stays
      {4, {17}, 4},
      {4, {26}, 4},
      {4, {28}, 4},
      {4, {31}, 4},
      {10, {32}, 10},
      {1, {32}, 1},
      {5, {'a'}, 5},
      {5, {'!'}, 5},
      {5, {'/'}, 5},
      {5, {':'}, 5},
      {5, {255}, 5},
      {5, {'3'}, 6},  // a digit on an option moves on
      {10, {'0'}, 11},
      {2, {'9', 13}, 3},
      {11, {'9', 13}, 1},  // a finished entry
  };
  for (const Move& m : moves) {
    BenchRun run;
    std::vector<int> keys = {m.from};  // Ctrl+A..Ctrl+K choose the starting field by number
    keys.insert(keys.end(), m.key.begin(), m.key.end());
    run.run(keys);
    const auto& reads = run.keyboard.cursor_at_reads();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(field_at(reads.back()), m.to) << "key " << m.key[m.key.size() > 1 ? 1 : 0] << " on field " << m.from;
    EXPECT_FALSE(run.exit_status);
  }
}

TEST(Navigation, AddressFieldsLeaveTheirPositionForAddressStepping) {
  BenchRun run;
  run.run({4, 0, kDown, 0, kUp});  // field 4, then field 6, then field 4
  EXPECT_EQ(col, 61);
  EXPECT_EQ(row, 6);
  BenchRun elsewhere;
  elsewhere.run({7});
  EXPECT_EQ(col, 29);  // set on field 1 at start; fields 5 to 11 leave it
  EXPECT_EQ(row, 5);
}

TEST(Navigation, EscClearsTheWholeScreenAndEndsWithStatus0) {
  BenchRun run;
  run.run({6, kEsc, 'x'});
  ASSERT_EQ(run.exit_status, 0);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(run.console.row_text(r), std::string(80, ' ')) << r;
  EXPECT_EQ(run.console.window(), (platform::Window{}));
  EXPECT_EQ(run.console.cursor_col(), 1);
  EXPECT_EQ(run.console.cursor_row(), 1);
  EXPECT_EQ(run.keyboard.cursor_at_reads().size(), 2u);  // nothing read after Esc
}

TEST(Navigation, KeysWithoutMeaningWriteNothing) {
  BenchRun run;
  run.run({5, 'q', 0, kF3, 24, 0, kHome});
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(run.console.row_text(r), padded(kMainScreen[r - 1])) << "row " << r;
}

}  // namespace
