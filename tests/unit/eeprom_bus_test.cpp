// The EEPROM link through a bus of whole instructions: the commands give
// the same words, files, output and status as over the parallel port's
// register accesses, for a chip that goes on to the next word on a READ and
// for one that does not; a bus that fails fails the transfer, and a stop
// request stops a write at a word boundary.
#include "adapters/eeprom_bus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/virtual_bench.h"
#include "link/transfer.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/command_fixture.h"

namespace {

using namespace testing_support;
using platform::EepromBus;

// The bench's ports with a bus that reaches the bench's chip word by word.
class BusBench : public bench::VirtualBench, public EepromBus {
 public:
  EepromBus* eeprom_bus() override { return this; }
  std::optional<std::string> failure() const override { return failure_ ? failure_ : bench::VirtualBench::failure(); }

  bool read(std::span<const ReadRun> runs, std::optional<std::uint8_t> secret) override {
    if (fails()) return false;
    secret_words.push_back(secret);
    auto& words = pager().words();
    for (const ReadRun& run : runs) {
      ++read_instructions;
      longest_run = std::max(longest_run, run.into.size());
      for (std::size_t k = 0; k < run.into.size(); ++k)
        run.into[k] = k == 0 || sequential ? words[(run.first + k) % 256] : 0xFFFF;
    }
    return true;
  }

  std::vector<Written> write(std::span<const WordWrite> words, std::uint64_t ready_timeout_ns,
                             const std::function<bool(std::size_t)>& go_on,
                             std::optional<std::uint8_t> secret) override {
    std::vector<Written> results;
    if (fails()) return results;
    timeout_ns = ready_timeout_ns;
    secret_words.push_back(secret);
    for (std::size_t n = 0; n < words.size(); ++n) {
      if (sigints_before && static_cast<long>(n) == *sigints_before) {
        std::raise(SIGINT);
        std::raise(SIGINT);
      }
      if (!go_on(n)) break;
      if (pager().faults().never_ready) {
        results.push_back(Written::kTimedOut);
        break;
      }
      if (!pager().faults().write_protected) pager().words()[words[n].address] = words[n].value;
      results.push_back(Written::kReady);
    }
    return results;
  }

  bool sequential = true;              // the chip goes on to the next word
  std::optional<int> fail_at_call;     // the bus call that finds the adapter gone (0: the first)
  std::optional<long> sigints_before;  // two stop requests before this word of a write
  int calls = 0;
  int read_instructions = 0;
  std::size_t longest_run = 0;
  std::uint64_t timeout_ns = 0;
  std::vector<std::optional<std::uint8_t>> secret_words;

 private:
  bool fails() {
    if (fail_at_call && calls++ >= *fail_at_call) failure_ = "test bus: the adapter went away";
    return failure_.has_value();
  }
  std::optional<std::string> failure_;
};

class EepromBusCommands : public CommandsTest {};

TEST_F(EepromBusCommands, GiveTheSameWordsAsRegisterAccesses) {
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), random_words(7), false));
  const auto written = image_of([] {});
  struct Case {
    std::vector<std::string> args;
    bool pager_is_written;  // else random words
    bool never_ready = false;
    bool write_protected = false;
  };
  const Case cases[] = {
      {{"dump", path("dump.bin")}, false},
      {{"restore", path("image.bin")}, false},
      {{"restore", path("image.bin")}, false, false, true},
      {{"verify", path("image.bin")}, false},
      {{"show"}, true},
      {{"program", "--address-a", "1234567"}, false},
      {{"program", "--address-a", "1234567"}, false, true},
      {{"program", "--from-pager", "--address-b", "2000000"}, true},
      {{"program", "--from-pager", "--address-b", "2000000"}, false},
  };
  for (const bool sequential : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args[0] + (sequential ? " sequential" : " word by word"));
      const auto start = c.pager_is_written ? written : random_words(3);
      std::vector<char> dumped[2];
      int status[2];
      std::string out[2], err[2];
      bench::Eeprom93C66::Words after[2];
      for (int bus = 0; bus < 2; ++bus) {
        BusBench ports;
        ports.sequential = sequential;
        CommandRun run = bus ? CommandRun(ports, ports) : CommandRun();
        bench::VirtualBench& b = bus ? ports : run.bench;
        b.pager().words() = start;
        b.pager().faults().never_ready = c.never_ready;
        b.pager().faults().write_protected = c.write_protected;
        std::filesystem::remove(path("dump.bin"));
        status[bus] = run.run(c.args);
        out[bus] = run.out;
        err[bus] = run.err;
        after[bus] = b.pager().words();
        std::ifstream raw(path("dump.bin"), std::ios::binary);
        dumped[bus].assign(std::istreambuf_iterator<char>(raw), {});
        if (bus) {
          EXPECT_GT(ports.calls + ports.read_instructions, 0);  // the bus did the work
          if (c.args[0] == "dump" || c.args[0] == "verify") {
            EXPECT_EQ(ports.longest_run, 256u);  // one READ for all the words
            // A chip that does not go on: a READ for each word after the checked ones.
            EXPECT_GE(ports.read_instructions, sequential ? 2 * 5 : 2 * (256 + 1));
          }
          for (const auto& secret : ports.secret_words) EXPECT_EQ(secret, 16);  // the password word
          if (ports.timeout_ns) {
            EXPECT_EQ(ports.timeout_ns, kReadyTimeoutNs);
          }
        }
      }
      EXPECT_EQ(status[1], status[0]) << err[1];
      EXPECT_EQ(out[1], out[0]);
      EXPECT_EQ(err[1], err[0]);
      EXPECT_EQ(after[1], after[0]);
      EXPECT_EQ(dumped[1], dumped[0]);
    }
}

TEST_F(EepromBusCommands, ABusThatFailsFailsTheTransfer) {
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), random_words(7), false));
  struct Case {
    std::vector<std::string> args;
    int fail_at_call;
  };
  const Case cases[] = {
      {{"dump", path("dump.bin")}, 0},      // the first read
      {{"dump", path("dump.bin")}, 1},      // the second read
      {{"restore", path("image.bin")}, 2},  // the two reads of what the pager holds, then the write
      {{"program"}, 1},                     // the write, then the check of the marker
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.fail_at_call));
    BusBench ports;
    ports.pager().words() = random_words(3);
    ports.fail_at_call = c.fail_at_call;
    CommandRun run(ports, ports);
    EXPECT_EQ(run.run(c.args), 1);
    EXPECT_NE(run.err.find("test bus: the adapter went away"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("dump.bin")));
  }
}

TEST_F(EepromBusCommands, AStopRequestStopsTheWriteAtAWordBoundary) {
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), random_words(7), false));
  BusBench ports;
  const auto start = random_words(3);
  ports.pager().words() = start;
  ports.sigints_before = 10;
  CommandRun run(ports, ports);
  EXPECT_EQ(run.run({"restore", path("image.bin")}), 130);
  const std::string said = "km7704: stopped by SIGINT during the write, after sending EWDS, before word 10";
  EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  const auto image = random_words(7);
  for (int n = 0; n < 256; ++n)
    EXPECT_EQ(ports.pager().words()[static_cast<std::size_t>(n)],
              (n < 10 ? image : start)[static_cast<std::size_t>(n)]);
}

}  // namespace
