// The EEPROM link as the adapter's lines see it: the bench's record of data
// register writes, decoded into clock pulses and instructions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adapters/eeprom_timing.h"
#include "bench/virtual_bench.h"
#include "link/eeprom_commands.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/services.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"

namespace {

using bench::BenchConfig;
using bench::DataWrite;
using testing_support::AccessLog;

constexpr std::uint8_t kDi = 0x01, kCs = 0x04, kSk = 0x08;

// One instruction: from CS rising to CS falling, DI at each rising SK edge.
struct Instruction {
  std::vector<int> di;
};

std::vector<Instruction> instructions(const std::vector<DataWrite>& writes, std::uint16_t port) {
  std::vector<Instruction> out;
  for (const DataWrite& w : writes) {
    if (w.port != port) continue;
    if (!(w.before & kCs) && (w.after & kCs)) out.emplace_back();
    if ((w.after & kCs) && !(w.before & kSk) && (w.after & kSk) && !out.empty())
      out.back().di.push_back(w.after & kDi ? 1 : 0);
  }
  return out;
}

int as_number(const std::vector<int>& bits, std::size_t from, std::size_t count) {
  int v = 0;
  for (std::size_t n = from; n < from + count; ++n) v = (v << 1) | bits.at(n);
  return v;
}

class LinkTest : public ::testing::Test {
 protected:
  explicit LinkTest(const BenchConfig& config = {}) : bench(config) {}
  void SetUp() override {
    previous = platform::install({&console, nullptr, &bench, &bench, nullptr, &log});
    reset_working_record();
    lptdata = 0x378;
    lptstat = 0x379;
    bench.out(0x378, 0xF2);  // adapter lines 4 to 7 and the presence line high, EEPROM lines low
    bench.record_data_writes(true);
    log.lines.clear();
  }
  void TearDown() override { platform::install(previous); }

  // Every write moved exactly one of DI, CS and SK, and nothing else.
  void expect_single_line_steps() {
    for (const DataWrite& w : bench.data_writes()) {
      if (w.port != 0x378 || w.before == w.after) continue;
      const std::uint8_t changed = w.before ^ w.after;
      ASSERT_TRUE(changed == kDi || changed == kCs || changed == kSk)
          << std::hex << int(w.before) << " -> " << int(w.after);
    }
  }
  std::uint8_t lines() { return *bench.data_register(0x378); }
  int status_reads() {
    int n = 0;
    for (const std::string& l : log.lines) n += l.rfind("R 379 ", 0) == 0;
    return n;
  }

  bench::VirtualBench bench;
  platform::Console console;
  AccessLog log;
  platform::Services previous;
};

struct PrimitiveCase {
  const char* name;
  std::function<void()> run;
  std::vector<int> di;
  bool cs_on_return;
  bool di_on_return;
};

TEST_F(LinkTest, EachPrimitiveClocksItsBitsAndLeavesTheOtherLinesAlone) {
  const std::vector<PrimitiveCase> cases = {
      {"ReadCommand", ReadCommand, {1, 1, 0}, true, false},
      {"WriteCommand", WriteCommand, {1, 0, 1}, true, true},
      {"wenp", wenp, {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}, false, false},
      {"wdsp", wdsp, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false},
  };
  for (const PrimitiveCase& c : cases) {
    bench.out(0x378, 0xF2);
    bench.clear_data_writes();
    c.run();
    const auto ins = instructions(bench.data_writes(), 0x378);
    ASSERT_EQ(ins.size(), 1u) << c.name;
    EXPECT_EQ(ins[0].di, c.di) << c.name;
    EXPECT_EQ((lines() & kCs) != 0, c.cs_on_return) << c.name;
    EXPECT_EQ((lines() & kDi) != 0, c.di_on_return) << c.name;
    EXPECT_EQ(lines() & kSk, 0) << c.name;
    EXPECT_EQ(lines() & 0xF2, 0xF2) << c.name;  // control lines and presence line still high
    expect_single_line_steps();
  }
  wenp();
  EXPECT_TRUE(bench.pager().write_enabled());
  wdsp();
  EXPECT_FALSE(bench.pager().write_enabled());
}

TEST_F(LinkTest, ReadAddressesEveryWordAndFillsEachSlotsLowHalf) {
  for (int n = 0; n < 256; ++n) bench.pager().words()[n] = static_cast<std::uint16_t>(n * 0x0101 ^ 0x8001);
  for (auto& slot : eeprom) slot = 0xDEAD0000;
  eeprd();
  for (int n = 0; n < kImageWords; ++n) ASSERT_EQ(eeprom[n], static_cast<std::uint32_t>(n * 0x0101 ^ 0x8001)) << n;
  EXPECT_EQ(eeprom[198], 0xDEAD0000u);  // slots after 197 are never touched
  const auto ins = instructions(bench.data_writes(), 0x378);
  ASSERT_EQ(ins.size(), 198u);
  for (const Instruction& in : ins) ASSERT_EQ(in.di.size(), 27u);  // start, opcode, 8 address, 16 data
  EXPECT_EQ(as_number(ins[0].di, 3, 8), 0);
  EXPECT_EQ(std::vector<int>(ins[197].di.begin() + 3, ins[197].di.begin() + 11),
            (std::vector<int>{1, 1, 0, 0, 0, 1, 0, 1}));
  EXPECT_EQ(lines(), 0xF2);  // CS, SK and DI low; nothing else moved
  expect_single_line_steps();
}

TEST_F(LinkTest, ReadWordsAtReadsTheListedWordsEachWithAReadOfItsOwn) {
  for (int n = 0; n < 256; ++n) bench.pager().words()[n] = static_cast<std::uint16_t>(0x5A00 + n);
  const std::uint8_t addresses[] = {0, 3, 16, 255};
  std::uint16_t got[5] = {1, 1, 1, 1, 0xBEEF};
  ASSERT_TRUE(read_words_at(addresses, got));
  EXPECT_EQ(std::vector<std::uint16_t>(got, got + 5),
            (std::vector<std::uint16_t>{0x5A00, 0x5A03, 0x5A10, 0x5AFF, 0xBEEF}));
  const auto ins = instructions(bench.data_writes(), 0x378);
  ASSERT_EQ(ins.size(), 4u);
  EXPECT_EQ(as_number(ins[2].di, 3, 8), 16);
  EXPECT_EQ(lines(), 0xF2);  // CS, SK and DI low; nothing else moved
}

TEST_F(LinkTest, WriteSendsEveryWordBetweenEwenAndEwdsAndPollsOncePerReadyWord) {
  bench.pager().set_write_cycle_ns(0);
  for (int n = 0; n < kImageWords; ++n) eeprom[n] = 0xABCD0000u | static_cast<std::uint32_t>(n * 3);
  EXPECT_TRUE(eepwr());
  for (int n = 0; n < kImageWords; ++n) ASSERT_EQ(bench.pager().words()[n], n * 3) << n;  // low 16 bits only
  EXPECT_EQ(bench.pager().words()[198], 0xFFFF);
  EXPECT_FALSE(bench.pager().write_enabled());
  const auto ins = instructions(bench.data_writes(), 0x378);
  ASSERT_EQ(ins.size(), 1u + 198u + 198u + 1u);  // EWEN, each WRITE and its ready poll, EWDS
  EXPECT_EQ(ins.front().di, (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ins.back().di, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(as_number(ins[1].di, 0, 3), 0b101);
  EXPECT_EQ(as_number(ins[1 + 2 * 197].di, 3, 8), 197);
  EXPECT_EQ(as_number(ins[1 + 2 * 197].di, 11, 16), 197 * 3);
  EXPECT_EQ(status_reads(), 198);
  EXPECT_EQ(lines(), 0xF2);
  expect_single_line_steps();
}

TEST_F(LinkTest, AReadyPollTimeOutStopsTheWriteButStillSendsEwds) {
  bench.pager().faults().never_ready = true;
  for (int n = 0; n < 256; ++n) bench.pager().words()[n] = 0x1111;
  const auto start = bench.now_ns();
  EXPECT_FALSE(eepwr());
  EXPECT_GE(status_reads(), kReadyPolls);
  EXPECT_GE(bench.now_ns() - start, kReadyTimeoutNs);
  const auto ins = instructions(bench.data_writes(), 0x378);
  ASSERT_EQ(ins.size(), 4u);  // EWEN, WRITE of word 0, its poll, EWDS
  EXPECT_EQ(ins.back().di, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // (a chip still busy ignores it)
  for (int n = 1; n < 256; ++n) ASSERT_EQ(bench.pager().words()[n], 0x1111) << n;
  EXPECT_EQ(lines(), 0xF2);
}

TEST_F(LinkTest, TheReadyPollWaitsOutTheLongestWriteCycle) {
  bench.pager().set_write_cycle_ns(10'000'000);  // the longest in the datasheets
  for (int n = 0; n < kImageWords; ++n) eeprom[n] = 0;
  EXPECT_TRUE(eepwr());
  for (int n = 0; n < kImageWords; ++n) ASSERT_EQ(bench.pager().words()[n], 0) << n;
}

TEST_F(LinkTest, CheckwriteReadsWord12AndSeesStuckLines) {
  bench.pager().words()[12] = 0x5AA5;
  checkwrite();
  EXPECT_EQ(write_check, 0x5AA5u);
  auto ins = instructions(bench.data_writes(), 0x378);
  ASSERT_EQ(ins.size(), 1u);
  EXPECT_EQ(as_number(ins[0].di, 3, 8), 12);
  bench.pager().faults().do_fault = bench::Eeprom93C66::DoFault::kStuckLow;
  checkwrite();
  EXPECT_EQ(write_check, 0u);
  bench.pager().faults().do_fault = bench::Eeprom93C66::DoFault::kStuckHigh;
  checkwrite();
  EXPECT_EQ(write_check, 0xFFFFu);
  eeprd();
  for (int n = 0; n < kImageWords; ++n) ASSERT_EQ(eeprom[n], 0xFFFFu);
  EXPECT_EQ(lines(), 0xF2);
}

TEST_F(LinkTest, VerifyCountsTheWordsThatReadBackDifferently) {
  for (int n = 0; n < kImageWords; ++n) {
    eeprom[n] = 0x10000u | static_cast<std::uint32_t>(n);  // the high half is not sent
    bench.pager().words()[n] = static_cast<std::uint16_t>(n);
  }
  EXPECT_EQ(eepverify(), 0);
  bench.pager().words()[0] ^= 1;
  bench.pager().faults().flip = bench::Eeprom93C66::BitFlip{197, 15};
  EXPECT_EQ(eepverify(), 2);
  EXPECT_EQ(readback[197], 197 ^ 0x8000);
}

// The bench at `access_ns` an access, with a write cycle of 0.2 ms,
// installed with its accesses logged while one lives, the working record
// fresh and the link on the adapter's port.
struct TimedBench {
  static BenchConfig at(std::uint64_t access_ns) {
    BenchConfig config;
    config.access_ns = access_ns;
    config.write_cycle_ns = 200'000;
    return config;
  }
  explicit TimedBench(std::uint64_t access_ns) : bench(at(access_ns)) {
    previous = platform::install({&console, nullptr, &bench, &bench, nullptr, &log});
    reset_working_record();
    lptdata = 0x378;
    lptstat = 0x379;
  }
  ~TimedBench() { platform::install(previous); }
  TimedBench(const TimedBench&) = delete;
  TimedBench& operator=(const TimedBench&) = delete;
  // No line step of any transfer since cut one of the chip's minimum times short.
  void expect_no_violations() {
    using V = bench::Eeprom93C66::Violation;
    for (const V kind : {V::kSkHighLow, V::kCsLow, V::kCsSetup, V::kDiSetup, V::kEarlyStatus})
      EXPECT_EQ(bench.pager().violations(kind), 0) << static_cast<int>(kind);
  }

  bench::VirtualBench bench;
  platform::Console console;
  AccessLog log;
  platform::Services previous;
};

// On a port of any speed, from a PC printer port (1 us an access) to a
// PCIe card (100 ns) and beyond (10 ns), the chip sees none of its minimum
// times cut short in a whole read, write or verify, and each does its job.
// On the printer port the accesses take those times already: a read or a
// verify lasts exactly as long as its accesses, and a write holds only
// before each word's first ready poll, where no access comes between CS
// rising and the poll (the time of a poll that would have read busy).
TEST(LinkTiming, OnAPortOfAnySpeedTheChipSeesNoMinimumTimeCutShort) {
  const auto pattern = [](int n) { return static_cast<std::uint16_t>(n * 0x0101 ^ 0x8001); };
  struct Transfer {
    const char* name;
    std::function<bool(bench::VirtualBench&)> run;  // true: it did its job
    std::uint64_t held_on_a_printer_port_ns;
  };
  const std::vector<Transfer> transfers = {
      {"read",
       [&](bench::VirtualBench& b) {
         for (int n = 0; n < 256; ++n) b.pager().words()[n] = pattern(n);
         eeprd();
         for (int n = 0; n < kImageWords; ++n)
           if (eeprom[n] != pattern(n)) return false;
         return pager_answers();
       },
       0},
      {"write",
       [&](bench::VirtualBench& b) {
         for (int n = 0; n < kImageWords; ++n) eeprom[n] = pattern(n);
         if (!eepwr()) return false;
         for (int n = 0; n < kImageWords; ++n)
           if (b.pager().words()[n] != pattern(n)) return false;
         return true;
       },
       kImageWords * std::uint64_t{platform::kMinStatusValidNs}},
      {"verify",
       [&](bench::VirtualBench& b) {
         for (int n = 0; n < kImageWords; ++n) eeprom[n] = b.pager().words()[n] = pattern(n);
         checkwrite();
         return eepverify() == 0 && write_check == pattern(kMarkerSlot);
       },
       0},
  };
  for (const std::uint64_t access_ns : {1000u, 100u, 10u}) {
    for (const Transfer& t : transfers) {
      SCOPED_TRACE(std::string(t.name) + " at " + std::to_string(access_ns) + " ns an access");
      TimedBench timed(access_ns);
      const auto start = timed.bench.now_ns();
      EXPECT_TRUE(t.run(timed.bench));
      if (access_ns == 1000) {
        EXPECT_EQ(timed.bench.now_ns() - start, timed.log.lines.size() * access_ns + t.held_on_a_printer_port_ns);
      }
      timed.expect_no_violations();
    }
  }
}

// The commands' transfers, which keep the lines' levels and so make half
// the accesses (one a line step), hold the chip's minimum times themselves
// on a port of any speed: the chip sees none cut short, and each does its
// job.
TEST(LinkTiming, TheCommandsTransfersKeepTheMinimumTimesWithTheLevelsKept) {
  constexpr int kWhole = 256;
  const auto pattern = [](int n) { return static_cast<std::uint16_t>(n * 0x0101 ^ 0x8001); };
  for (const std::uint64_t access_ns : {1000u, 100u, 10u}) {
    SCOPED_TRACE(std::to_string(access_ns) + " ns an access");
    TimedBench timed(access_ns);
    std::uint16_t words[kWhole], got[kWhole];
    for (int n = 0; n < kWhole; ++n) words[n] = pattern(n);
    EXPECT_TRUE(write_words(words, kWhole));
    read_words(got, kWhole);
    for (int n = 0; n < kWhole; ++n) EXPECT_EQ(got[n], pattern(n)) << n;
    EXPECT_EQ(verify_words(words, kWhole, got), 0);
    timed.expect_no_violations();
    std::size_t data_reads = 0;
    for (const std::string& l : timed.log.lines) data_reads += l.rfind("R 378 ", 0) == 0;
    EXPECT_EQ(data_reads, 3u);  // one as each transfer begins to keep the levels
  }
}

TEST(AdapterLines, EnableRaisesLines4To7AndReleaseOn0x278KeepsLines6And7) {
  BenchConfig config;
  config.ports = {{0x378, false, bench::kPrinterStatus}, {0x278, true}, {0x3BC, false, bench::kEmptyPortStatus}};
  config.pager_at = 0x278;
  bench::VirtualBench bench(config);
  platform::Console console;
  const auto previous = platform::install({&console, nullptr, &bench, &bench, nullptr, nullptr});
  lptdata = 0x278;
  lptstat = 0x279;
  bench.out(0x278, 0x02);
  bench.out(0x378, 0x55);
  bench.record_data_writes(true);
  adapter_enable();
  EXPECT_EQ(bench.data_register(0x278), 0xF2);
  adapter_release();
  EXPECT_EQ(bench.data_register(0x278), 0xC2);
  EXPECT_EQ(bench.data_register(0x378), 0x00);
  std::vector<int> steps;
  for (const DataWrite& w : bench.data_writes()) steps.push_back(w.after);
  EXPECT_EQ(steps, (std::vector<int>{0x12, 0x32, 0x72, 0xF2, 0xE2, 0xC2, 0x00}));
  platform::install(previous);
}

}  // namespace
