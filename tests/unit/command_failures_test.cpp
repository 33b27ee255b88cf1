// How every command that reaches the pager ends when it cannot finish: a
// failed transfer, an absent adapter or pager, and a stop request.
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "adapters/pager_file.h"
#include "bench/eeprom_93c66.h"
#include "bench/virtual_bench.h"
#include "link/failed_transfer.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/command_fixture.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

TEST_F(CommandsTest, AFailedTransferIsStatus1WithTheReason) {
  CommandRun slow;  // a pager that never finishes its write cycle
  slow.bench.pager().faults().never_ready = true;
  EXPECT_EQ(slow.run({"program"}), 1);
  EXPECT_EQ(slow.err, std::string("km7704: the write failed: ") + kPagerDidNotTakeText +
                          "; 1 word was sent (address A); " + kPutBackText + "\n");
  CommandRun erased;  // a pager that answers but holds no image
  EXPECT_EQ(erased.run({"program", "--from-pager"}), 1);
  EXPECT_EQ(erased.err, "km7704: the pager did not read: its marker word is missing or two reads differ\n");
  bench::BenchConfig no_adapter;
  no_adapter.ports[0].adapter = false;
  CommandRun none(no_adapter);
  EXPECT_EQ(none.run({"show"}), 1);
  EXPECT_EQ(none.err, "km7704: no adapter answers on the parallel ports at 0x378, 0x278 and 0x3BC\n");
}

// An adapter without a pager: DO stays high where a chip drives the dummy
// bit low. Every command that reads or writes a pager refuses it, writes
// nothing and leaves no file.
TEST_F(CommandsTest, AnAbsentPagerIsRefusedAndNothingIsWritten) {
  const auto words = random_words(7);
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), words));
  const std::vector<std::vector<std::string>> commands = {
      {"dump", path("new.bin")},      {"show"},    {"show", "--json"},
      {"restore", path("image.bin")}, {"program"}, {"program", "--from-pager"},
  };
  for (const auto& args : commands) {
    bench::BenchConfig no_pager;
    no_pager.pager = false;
    CommandRun run(no_pager);
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_EQ(run.run(args), 1);
    EXPECT_EQ(run.err, "km7704: no pager in the adapter, or it is not seated\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
    // The command stopped after the presence READ: a whole transfer takes
    // tens of thousands of port accesses, detection and the probe a few hundred.
    EXPECT_LT(run.accesses.lines.size(), 500u);
  }
}

// A port that goes away (reading 0x00 as a removed port does, 0xFF as a
// card gone) between the detection and the first transfer reads as an
// adapter without a pager, or with DO held low: the adapter is asked before
// the pager is blamed, and nothing is written.
TEST_F(CommandsTest, APortGoneBeforeTheFirstTransferIsNamedAsTheAdapterNotThePager) {
  CommandRun writer;
  ASSERT_EQ(writer.run({"program", "--address-a", "77"}), 0);
  const auto before = writer.bench.pager().words();
  int adapter_named = 0;
  for (const std::uint8_t reads : {0x00, 0xFF})
    for (const char* command : {"program", "dump"})
      for (long after = 1; after <= 150; ++after) {
        bench::BenchConfig config;
        config.new_pager_words = before;
        config.port_lost = bench::BenchConfig::PortLoss{after, reads};
        CommandRun run(config);
        SCOPED_TRACE(std::string(command) + " with the port reading " + std::to_string(reads) + " after " +
                     std::to_string(after) + " accesses");
        std::vector<std::string> args = {command};
        if (args[0] == "dump") args.push_back(path("lost.bin"));
        ASSERT_EQ(run.run(args), 1) << run.err;
        EXPECT_EQ(run.err.find(kNoPagerText), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(kDoLowText), std::string::npos) << run.err;
        adapter_named += run.err.find(kAdapterSilentText) != std::string::npos;
        EXPECT_EQ(run.bench.pager().words(), before);
        EXPECT_FALSE(std::filesystem::exists(path("lost.bin")));
      }
  EXPECT_GT(adapter_named, 0);  // the window between the detection and the first transfer was met
}

// Ctrl+C at each phase of a command: before the write phase nothing is
// written; during the write, the write and its verify finish and the command
// says so with 128 + 2, never its success line; a second one stops the write
// at a word boundary after EWDS, saying what was written.
TEST_F(CommandsTest, AStopRequestEndsACommandBetweenPhasesAndNeverAsSuccess) {
  CommandRun writer;  // a pager as this program writes it, so that it reads back
  ASSERT_EQ(writer.run({"program", "--address-a", "77"}), 0);
  const auto before = writer.bench.pager().words();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::size_t> sigint_after;
    std::string err;  // the start of the message
    bool pager_changed;
  };
  const std::vector<Case> cases = {
      {"program, during the read from the pager",
       {"program", "--from-pager", "--address-a", "99"},
       {20'000},
       "km7704: stopped by SIGINT; nothing was written to the pager",
       false},
      {"program, before the write",
       {"program"},
       {100},
       "km7704: stopped by SIGINT; nothing was written to the pager",
       false},
      {"program, during the write",
       {"program"},
       {50'000},
       "km7704: pager written and verified, then stopped by SIGINT",
       true},
      {"program, twice during the write",
       {"program"},
       {50'000, 60'000},
       "km7704: stopped by SIGINT during the write, after sending EWDS, before word ",
       true},
      {"restore, before the write",
       {"restore", path("image.bin")},
       {100},
       "km7704: stopped by SIGINT; nothing was written to the pager",
       false},
      {"restore, during the write",
       {"restore", path("image.bin")},
       {100'000},
       "km7704: " + path("image.bin") + ": 256 of 256 words written and verified, then stopped by SIGINT",
       true},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(platform::save_pager_file(path("image.bin"), random_words(4)));
    CommandRun run;
    run.bench.pager().words() = before;
    run.accesses.sigint_after = c.sigint_after;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.run(c.args), 130);
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    EXPECT_EQ(run.out, "");  // never the success line
    EXPECT_EQ(run.bench.pager().words() != before, c.pager_changed);
    EXPECT_FALSE(run.bench.pager().write_enabled());  // EWDS was sent
  }
}

}  // namespace
