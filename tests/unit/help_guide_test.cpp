// F2: the help guide's menu and pages cell by cell, its two key reads, and
// the main screen drawn again afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;

// A screen built from texts at positions, everything else blank.
class Expected {
 public:
  Expected& at(int col, int row, const std::string& text) {
    rows_[row].replace(static_cast<std::size_t>(col - 1), text.size(), text);
    return *this;
  }
  void check(const platform::Console& screen) const {
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(screen.row_text(r), rows_[r]) << "row " << r;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(screen.cell(c, r).colour, 7) << c << "," << r;
  }

 private:
  std::vector<std::string> rows_ = std::vector<std::string>(26, std::string(80, ' '));
};

Expected menu() {
  Expected e;
  e.at(15, 2, "Welcom to read our CAPLOAD Guide")
      .at(8, 4, "So that we can serve you better, Thanks !!!")
      .at(25, 6, "CONTENT")
      .at(3, 8, "1 : Connect CapLoad with Computer.")
      .at(3, 9, "2 : Enter to display window")
      .at(3, 10, "3 : Operation Way")
      .at(3, 11, "4 : Note")
      .at(3, 12, "5 : Error Message")
      .at(1, 15, "Please input selection[ ]");
  return e;
}

constexpr std::size_t kMenuRead = 2;  // after the two codes of F2 on field 1
constexpr std::size_t kPageRead = 3;

TEST(HelpGuide, ShowsTheMenuAndWaitsBetweenTheBrackets) {
  BenchRun run;
  run.run(ext(kF2));
  ASSERT_EQ(run.keyboard.screens_at_reads().size(), kMenuRead + 1);
  menu().check(run.last_screen());
  EXPECT_EQ(run.keyboard.cursor_at_reads().back(), (std::pair<int, int>{24, 15}));
}

struct PageCase {
  int key;
  Expected page;
};

TEST(HelpGuide, EachItemShowsItsPage) {
  const std::vector<PageCase> cases = {
      {'1', Expected()
                .at(10, 5, "When accept peripheral interface adapter, include a piece")
                .at(7, 6, "of floppy disk, a peripheral box of writting code with 1")
                .at(7, 7, "metre wire that there are two edge joint, which one is Db-25")
                .at(7, 8, "connect it on LPT of computer, the other is Db-6 header that")
                .at(7, 9, "will be connected KM-3390T pager,while writting code to pager")
                .at(10, 11, "Insert the attach floppy disk to computer, copy the file of disk")
                .at(7, 12, "to hard disk; execute KM-3390T.EXE,if connection is right,it will")
                .at(7, 13, "enter into Capload Window.")},
      {'2', Expected()
                .at(10, 10, "Insert the attach floppy disk to computer, copy the file of disk")
                .at(7, 11, "to hard disk; execute KM-3390T.EXE,if connection is right,it will")
                .at(7, 12, "enter into Capload Window.")},
      {'3', Expected()
                .at(10, 10, "Address--input any digit from 8-2097151 for Address, Input '0' it means")
                .at(19, 11, "that corresponding address is disable,")
                .at(7, 12, "enter into Capload Window.")},
      {'4', Expected()},
      {'5', Expected()},
  };
  for (const PageCase& c : cases) {
    BenchRun run;
    run.run(keys({ext(kF2), {c.key}}));
    SCOPED_TRACE(std::string(1, static_cast<char>(c.key)));
    ASSERT_EQ(run.keyboard.screens_at_reads().size(), kPageRead + 1);
    c.page.check(run.last_screen());
  }
}

TEST(HelpGuide, OtherKeysAtTheMenuShowNoPageAndTheNextKeyReturns) {
  for (int key : {int{'a'}, 13, 27, int{'6'}, int{'0'}}) {
    BenchRun run;
    run.run(keys({{4}, ext(kF2), {key}, {'z'}}));
    SCOPED_TRACE(key);
    EXPECT_FALSE(run.exit_status);  // Esc does not end the program here
    menu().check(run.keyboard.screens_at_reads()[kPageRead + 1]);
    EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), 5);  // the field after the one of F2
  }
}

TEST(HelpGuide, ExtendedKeysAreTwoReads) {
  BenchRun at_menu;  // F1 at the menu: its two codes are the guide's two reads
  at_menu.run(keys({{11}, ext(kF2), ext(kF1)}));
  EXPECT_EQ(field_at(at_menu.keyboard.cursor_at_reads().back()), 1);
  EXPECT_EQ(at_menu.keyboard.screens_at_reads().size(), 6u);  // Ctrl+K, 0, F2, 0, F1, then field 1

  // Shift+Tab to leave a page: the guide takes its 0, and its scan code 15
  // reaches the key dispatch as Ctrl+O, which goes to field 9.
  BenchRun on_page;
  on_page.run(keys({{4}, ext(kF2), {'1'}, ext(0x0F)}));
  EXPECT_EQ(field_at(on_page.keyboard.cursor_at_reads().back()), 9);
}

TEST(HelpGuide, TheMainScreenComesBackWithTheRecordsValues) {
  BenchRun run;
  run.run(keys({{1},       typed("1234567"),  // Address A
                {4},       ext(kF6),          // Address D: 2097151
                {5},       {' ', ' '},        // 512 baud
                {6},       {' '},             // antenna 1
                {8},       {' ', ' ', ' '},   // Spanish
                {9},       {' '},             // DD-MM-YY
                {10},      {' ', ' '},        // 60 s
                {11},      typed("150.0000"),
                {13},  // frequency
                {3},       ext(kF2),
                {'1', 'x'}}));
  const platform::Console& s = run.last_screen();
  EXPECT_EQ(s.row_text(1), padded(kTitleRow));
  EXPECT_EQ(s.row_text(5), padded("       (a) Address A      : 1234567      (b) Address B    : 0"));
  EXPECT_EQ(s.row_text(6), padded("       (c) Address C      : 0            (d) Address D    : 2097151"));
  EXPECT_EQ(s.row_text(10), padded("       (e) Baud Rate      : 512          (f) Antenna Set    : 1"));
  EXPECT_EQ(s.row_text(11), padded("       (g) Signal Polarity: Positive     (h) Pager Language : Spanish"));
  EXPECT_EQ(s.row_text(12), padded("       (k) Date Format    : DD-MM-YY     (j) ReAlert Time   : 60 Second"));
  EXPECT_EQ(s.row_text(13), padded("       (i) Frequency      : 150.0000 MHz"));  // as typed
  EXPECT_EQ(s.row_text(19), padded(kStatusCaption));
  EXPECT_EQ(s.row_text(23), padded(kKeyGuideRow23));
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      ASSERT_EQ(s.cell(c, r).colour, r == 19 && c >= 36 && c <= 41 ? 12 : 7) << c << "," << r;
  EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), 4);
}

}  // namespace
