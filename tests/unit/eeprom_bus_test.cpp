// The EEPROM link through a bus of the ports' own (platform/line_bus.h)
// that batches its work, as a USB adapter's does: the commands give the same
// words, files, output and status as over the parallel port's register
// accesses, for a chip that goes on to the next word on a READ and for one
// that does not; a bus that fails fails the transfer, and a stop request
// stops a write at a word boundary.
#include "platform/line_bus.h"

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
using platform::BusLine;
using platform::LineBus;

// The bench's ports with a bus of their own that reaches the bench's chip
// instruction by instruction: it decodes the bits the link clocks (READ,
// WRITE, EWEN, EWDS) and gives what it samples only at the next flush.
class BusBench : public bench::VirtualBench, public LineBus {
 public:
  std::optional<std::string> failure() const override { return failure_ ? failure_ : bench::VirtualBench::failure(); }

  void set_line(BusLine line, bool high) override {
    if (failure_) return;
    switch (line) {
      case BusLine::kCs:
        if (high && !cs_) begin();
        if (!high && cs_) end();
        cs_ = high;
        break;
      case BusLine::kSk:
        if (high && !sk_ && cs_) bit(di_);
        sk_ = high;
        break;
      case BusLine::kDi: di_ = high; break;
    }
  }

  void clock_out(std::uint32_t value, int width) override {
    for (int k = width - 1; k >= 0; --k) {
      set_line(BusLine::kDi, (value >> k) & 1u);
      set_line(BusLine::kSk, true);
      set_line(BusLine::kSk, false);
    }
    if (secret_ && is(0b101) && bits_.size() == 27) secret_words.push_back(address());
  }

  void clock_in(std::span<std::uint16_t> words) override {
    if (failure_) return;
    for (std::uint16_t& w : words) {
      if (!is(0b110) || bits_.size() < 11) {
        queued_.emplace_back(&w, 0xFFFF);
        continue;
      }
      if (words_in_run_ == 0) ++read_instructions;
      const int at = address() + words_in_run_;
      if (secret_) secret_words.push_back(at % 256);
      queued_.emplace_back(&w, words_in_run_ == 0 || sequential ? pager().words()[at % 256] : 0xFFFF);
      ++words_in_run_;
      longest_run = std::max(longest_run, static_cast<std::size_t>(words_in_run_));
    }
  }

  // High until the READ's last address bit, then the dummy 0.
  void sample_do(bool& high) override { levels_.emplace_back(&high, !(is(0b110) && bits_.size() >= 11)); }

  bool flush() override {
    const bool failed = fails();
    if (!failed) {
      for (auto& [into, word] : queued_) *into = word;
      for (auto& [into, level] : levels_) *into = level;
    }
    queued_.clear();
    levels_.clear();
    return !failed;
  }

  Ready poll_ready(int, std::uint64_t least_ns) override {
    if (fails()) return Ready::kFailed;
    timeout_ns = least_ns;
    if (sigints_before && ++polls == *sigints_before) {
      std::raise(SIGINT);
      std::raise(SIGINT);
    }
    return pager().faults().never_ready ? Ready::kTimedOut : Ready::kReady;
  }

  void secret(bool on) override { secret_ = on; }

  bool sequential = true;             // the chip goes on to the next word
  std::optional<int> fail_at_call;    // the flush or ready poll that finds the adapter gone (0: the first)
  std::optional<int> sigints_before;  // two stop requests before this word of a write (the one after this many polls)
  int calls = 0;
  int read_instructions = 0;
  std::size_t longest_run = 0;
  std::uint64_t timeout_ns = 0;
  std::vector<int> secret_words;  // the addresses of the words clocked while secret

 private:
  bool fails() {
    if (fail_at_call && calls >= *fail_at_call) failure_ = "test bus: the adapter went away";
    ++calls;
    return failure_.has_value();
  }
  void begin() {
    bits_.clear();
    words_in_run_ = 0;
  }
  void bit(bool b) {
    if (bits_.empty() && !b) return;  // before the start bit
    bits_.push_back(b);
  }
  // Whether the instruction so far begins with the start bit and opcode `op`.
  bool is(int op) const { return bits_.size() >= 3 && (bits_[0] << 2 | bits_[1] << 1 | bits_[2]) == op; }
  int address() const {
    int a = 0;
    for (std::size_t n = 3; n < 11 && n < bits_.size(); ++n) a = a << 1 | bits_[n];
    return a;
  }
  void end() {
    if (bits_.size() == 11 && is(0b100)) write_enabled_ = bits_[3] && bits_[4];
    if (bits_.size() == 27 && is(0b101) && write_enabled_ && !pager().faults().write_protected &&
        !pager().faults().never_ready) {
      std::uint16_t value = 0;
      for (std::size_t n = 11; n < 27; ++n) value = static_cast<std::uint16_t>(value << 1 | bits_[n]);
      pager().words()[static_cast<std::size_t>(address())] = value;
    }
  }

  std::optional<std::string> failure_;
  bool cs_ = false, sk_ = false, di_ = false, secret_ = false, write_enabled_ = false;
  std::vector<bool> bits_;
  int words_in_run_ = 0;
  int polls = 0;
  std::vector<std::pair<std::uint16_t*, std::uint16_t>> queued_;
  std::vector<std::pair<bool*, bool>> levels_;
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
          for (const int secret : ports.secret_words) EXPECT_EQ(secret, 16);  // the password word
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
      // Each command's first call is the flush of its presence READ.
      {{"dump", path("dump.bin")}, 1},      // the first read
      {{"dump", path("dump.bin")}, 2},      // the second read
      {{"restore", path("image.bin")}, 4},  // the two reads of what the pager holds and a presence READ, then the write
      {{"program"}, 200},                   // the write (198 ready polls and its flush), then the check of the marker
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
