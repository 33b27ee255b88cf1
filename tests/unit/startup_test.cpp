// Finding the adapter, the warning screen, and the port lines after start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/working_record.h"
#include "tests/unit/bench_run.h"

namespace {

using bench::BenchConfig;
using bench::BenchPort;
using bench::kEmptyPortStatus;
using bench::kPrinterStatus;
using testing_support::BenchRun;

BenchConfig ports(std::vector<BenchPort> p, std::uint16_t pager_at = 0x378) {
  BenchConfig c;
  c.ports = std::move(p);
  c.pager_at = pager_at;
  return c;
}

struct DetectionCase {
  const char* name;
  BenchConfig config;
  std::uint16_t found;  // 0: the warning screen
};

TEST(Detection, FindsTheFirstPortWhoseStatusBit4FollowsDataBit1) {
  const BenchPort empty378{0x378, false, kEmptyPortStatus}, empty278{0x278, false, kEmptyPortStatus},
      empty3bc{0x3BC, false, kEmptyPortStatus};
  const std::vector<DetectionCase> cases = {
      {"adapter on 0x378", ports({{0x378, true}, empty278, empty3bc}), 0x378},
      {"adapter on 0x278", ports({empty378, {0x278, true}, empty3bc}, 0x278), 0x278},
      {"adapter on 0x3BC", ports({empty378, empty278, {0x3BC, true}}, 0x3BC), 0x3BC},
      {"printer on 0x378, adapter on 0x278", ports({{0x378, false, kPrinterStatus}, {0x278, true}}, 0x278), 0x278},
      {"two adapters", ports({empty378, {0x278, true}, {0x3BC, true}}, 0x3BC), 0x278},
      {"ports without adapter", ports({empty378, empty278, empty3bc}), 0},
      {"status bit 4 always high", ports({{0x378, false, kPrinterStatus}}), 0},
      {"status bit 4 always low", ports({{0x378, false, 0x00}, {0x278, false, 0xEF}}), 0},
      {"no port at all", ports({}), 0},
  };
  for (const DetectionCase& c : cases) {
    BenchRun run(c.config);
    run.run({});
    EXPECT_EQ(lptdata, c.found) << c.name;
    if (c.found == 0) {
      EXPECT_EQ(run.exit_status, 0) << c.name;
      EXPECT_TRUE(run.keyboard.cursor_at_reads().empty()) << c.name;  // ended without a key
    } else {
      EXPECT_EQ(lptstat, c.found + 1) << c.name;
      EXPECT_FALSE(run.exit_status) << c.name;  // waiting on the main screen
    }
  }
}

TEST(Detection, MakesItsRegisterAccessesInOrderWithSixteenBitWrites) {
  BenchRun run(ports({{0x378, false, kPrinterStatus}, {0x278, true}, {0x3BC, false, kEmptyPortStatus}}, 0x278));
  run.run({});
  const std::vector<std::string> expected = {
      "W16 378 0000", "W16 379 0000", "W16 3BC 0000",  // clear 0x378-0x37A, 0x3BC-0x3BD
      "W16 378 0055", "R16 378 DF55",                  // 0x378 keeps 0x55: a port
      "R 378 55",     "W 378 55",     "R 379 DF",      // loop low: status bit 4 high
      "R 378 55",     "W 378 57",     "R 379 DF",      // loop high
      "W16 278 0055", "R16 278 6F55",                  // 0x278 (DO idle high)
      "R 278 55",     "W 278 55",     "R 279 6F",      // bit 4 low with data bit 1 low
      "R 278 55",     "W 278 57",     "R 279 7F",      // and high with it high: found
  };
  ASSERT_GE(run.accesses.lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(run.accesses.lines.begin(), run.accesses.lines.begin() + expected.size()),
            expected);
}

TEST(Detection, SixteenBitZeroAt0x379AlsoClearsTheControlRegisterAt0x37A) {
  BenchRun run(ports({{0x378, false, kEmptyPortStatus}, {0x278, true}}, 0x278));
  ASSERT_EQ(run.bench.control_register(0x378), 0x0C);
  run.run({});
  EXPECT_EQ(run.bench.control_register(0x378), 0x00);
  EXPECT_EQ(run.bench.control_register(0x278), 0x0C);  // 0x278 is never cleared
}

TEST(StartUp, LowersTheEepromLinesOneStepEachAndClearsPort0x378) {
  BenchRun adapter_378;
  adapter_378.bench.record_data_writes(true);
  adapter_378.run({});
  EXPECT_EQ(adapter_378.bench.data_register(0x378), 0x00);  // all eight lines low
  EXPECT_EQ(adapter_378.bench.pic_mask(), 0xB8);            // interrupt line 3 masked, the rest kept

  BenchRun adapter_278(ports({{0x378, false, kPrinterStatus}, {0x278, true}}, 0x278));
  adapter_278.bench.record_data_writes(true);
  adapter_278.run({});
  EXPECT_EQ(adapter_278.bench.data_register(0x278), 0x52);  // presence line and lines 4 and 6 high
  EXPECT_EQ(adapter_278.bench.data_register(0x378), 0x00);
  std::vector<std::pair<int, int>> steps;  // after detection: CS low, DI low, SK low, then 0 to 0x378
  const auto& w = adapter_278.bench.data_writes();
  for (std::size_t n = w.size() - 4; n < w.size(); ++n) steps.emplace_back(w[n].port, w[n].after);
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0x278, 0x53}, {0x278, 0x52}, {0x278, 0x52}, {0x378, 0x00}}));
}

TEST(WarningScreen, ShowsItsMessageAndLeavesTheCursorOnRow23) {
  BenchRun run(ports({{0x378, false, kEmptyPortStatus}}));
  for (int r = 1; r <= 25; ++r) run.console.formatted(std::string(80, 'x'));  // what was on the screen before
  run.run({});
  ASSERT_EQ(run.exit_status, 0);
  std::vector<std::string> screen(26, std::string(80, ' '));
  auto at = [&screen](int col, int row, const std::string& text) { screen[row].replace(col - 1, text.size(), text); };
  at(12, 4, std::string(60, '*'));
  at(12, 5, "*  KM7704  Version 1.00  ");
  at(12 + 58, 5, " *");
  at(12, 6, std::string(60, '*'));
  at(10, 11, "Warning:");
  at(10, 13, "      Please connect the Capbox and Computer parallel Port ! ");
  at(10, 15, "      Please try again !!!");
  for (int r = 1; r <= 25; ++r) {
    if (r == 5) {  // the 32 characters of free text are ours
      EXPECT_EQ(run.console.row_text(5).substr(0, 36), screen[5].substr(0, 36));
      EXPECT_EQ(run.console.row_text(5).substr(68), screen[5].substr(68));
      continue;
    }
    EXPECT_EQ(run.console.row_text(r), screen[r]) << "row " << r;
  }
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(run.console.cell(c, r).colour, 7) << c << "," << r;
  EXPECT_EQ(run.console.cursor_col(), 1);
  EXPECT_EQ(run.console.cursor_row(), 23);
  EXPECT_EQ(run.bench.pic_mask(), 0xB0);  // the interrupt controller is not touched
  for (const std::string& a : run.accesses.lines) EXPECT_EQ(a.find(" 021 "), std::string::npos) << a;
}

}  // namespace
