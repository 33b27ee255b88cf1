// program --batch on the virtual bench: pager after pager, and its log.
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "bench/eeprom_93c66.h"
#include "bench/virtual_bench.h"
#include "record/image_layout.h"
#include "tests/bench_run.h"
#include "tests/command_fixture.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

// A batch on the bench, the pager swapped for a new one between pagers: a
// row for each pager, consecutive addresses, and every pager holds its
// address; a pager that fails is logged so, and its address goes to the next.
TEST_F(CommandsTest, ABatchProgramsPagerAfterPagerWithConsecutiveAddresses) {
  bench::BenchConfig swaps;
  swaps.pager_in_ns = 1'500'000'000;
  swaps.pager_out_ns = 1'000'000'000;  // out long enough to count as taken out (half a second)
  swaps.write_cycle_ns = 10'000;
  CommandRun run(swaps);
  run.bench.pager().faults().never_ready = true;  // the first pager does not take its words
  ASSERT_EQ(run.run({"program", "--batch", "10", "--step", "3", "--address-a", "1000", "--address-c", "0", "--log",
                     path("batch.csv"), "--language", "spanish"}),
            1)
      << run.err;
  std::ifstream log(path("batch.csv"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(log, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(
      rows[0],
      "time,result,address_a,address_b,address_c,address_d,frequency,before_a,before_b,before_c,before_d,language");
  EXPECT_NE(rows[1].find(",failed,1000,0,0,0,931.1625,,,,,spanish"), std::string::npos) << rows[1];
  for (int k = 2; k <= 10; ++k) {  // C steps from 0 past the refused 3: 8, 11, ...
    const std::string want =
        ",ok," + std::to_string(1000 + 3 * (k - 2)) + ",0," + std::to_string(k == 2 ? 0 : 8 + 3 * (k - 3)) + ",0,";
    EXPECT_NE(rows[k].find(want), std::string::npos) << rows[k];
  }
  auto pagers = run.bench.pagers_taken_out();
  pagers.push_back(run.bench.pager().words());  // the last one, out but not yet swapped
  ASSERT_EQ(pagers.size(), 10u);
  for (int k = 1; k < 10; ++k)
    EXPECT_EQ(decode_address(pagers[static_cast<std::size_t>(k)][0], pagers[static_cast<std::size_t>(k)][1]),
              1000u + 3 * static_cast<unsigned>(k - 1))
        << k;
  EXPECT_NE(run.err.find("km7704: put pager 3 of 10 in\n"), std::string::npos);
  EXPECT_NE(run.err.find("km7704: batch: 9 programmed, 1 failed\n"), std::string::npos) << run.err;

  CommandRun more(swaps);  // a second batch appends to the log
  ASSERT_EQ(more.run({"program", "--batch", "1", "--address-a", "8", "--log", path("batch.csv")}), 0) << more.err;
  std::ifstream again(path("batch.csv"));
  int lines = 0;
  for (std::string line; std::getline(again, line);) ++lines;
  EXPECT_EQ(lines, 12);
}

}  // namespace
