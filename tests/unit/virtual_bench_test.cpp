// The virtual bench's ports, clock and record of line changes.
#include "bench/virtual_bench.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/pager_wires.h"

namespace {

using bench::BenchConfig;
using bench::VirtualBench;
using testing_support::send;

TEST(VirtualBench, PortRegistersAndAddressesNothingAnswers) {
  VirtualBench bench;
  bench.out(0x278, 0xA5);
  EXPECT_EQ(bench.in(0x278), 0xA5);  // data reads back the last byte written
  bench.out(0x27A, 0x04);
  EXPECT_EQ(bench.in(0x27A), 0x04);
  bench.out(0x279, 0x00);  // status is read-only
  EXPECT_EQ(bench.in(0x279), bench::kEmptyPortStatus);
  for (std::uint16_t a : {0x000, 0x280, 0x377, 0x37B, 0x3BF, 0x2F8}) {
    bench.out(a, 0x12);
    EXPECT_EQ(bench.in(a), 0xFF) << std::hex << a;
  }
  bench.out(VirtualBench::kPicMask, 0x08);
  EXPECT_EQ(bench.in(VirtualBench::kPicMask), 0x08);
}

TEST(VirtualBench, AdapterReturnsDataBit1OnStatusBit4AndAPrinterDoesNot) {
  BenchConfig config;
  config.ports = {{0x378, false, bench::kPrinterStatus}, {0x278, true}};
  config.pager_at = 0x278;
  VirtualBench bench(config);
  for (std::uint8_t d : {0x00, 0x02, 0x55, 0x57}) {
    bench.out(0x278, d);
    EXPECT_EQ(bench.in(0x279) & 0x10, (d & 0x02) ? 0x10 : 0x00) << int(d);
    bench.out(0x378, d);
    EXPECT_EQ(bench.in(0x379), bench::kPrinterStatus) << int(d);
  }
}

TEST(VirtualBench, DoReachesStatusBit5AndReadsHighWithoutAPager) {
  BenchConfig config;
  VirtualBench bench(config);
  bench.pager().words()[0] = 0x0000;
  bench.out(0x378, 0x04);
  send(bench, 0b11000000000, 11);  // READ word 0: DO then shows the dummy 0
  EXPECT_EQ(bench.in(0x379) & 0x20, 0x00);

  config.pager = false;
  VirtualBench without(config);
  without.out(0x378, 0x04);
  send(without, 0b11000000000, 11);
  EXPECT_EQ(without.in(0x379) & 0x20, 0x20);
}

TEST(VirtualBench, ClockAdvancesOneMicrosecondPerAccessAndByEachDelay) {
  VirtualBench bench;
  const auto t0 = bench.now_ns();
  bench.in(0x379);
  bench.out(0x378, 1);
  bench.in(0x123);  // even where nothing answers
  EXPECT_EQ(bench.now_ns() - t0, 3000u);
  bench.delay_ms(2);
  bench.hold_ns(500);
  EXPECT_EQ(bench.now_ns() - t0, 3000u + 2'000'000u + 500u);
  bench.delay_ms(0);
  EXPECT_EQ(bench.now_ns() - t0, 2'003'500u);
}

// A stand-in for the machine's clock: 100 ns pass at every reading, and
// idle time passes when the test says so.
class SteppingClock : public platform::Clock {
 public:
  std::uint64_t now_ns() override { return now += 100; }
  void delay_ms(unsigned ms) override {
    now += ms * 1'000'000ull;
    ++delays;
  }
  void hold_ns(std::uint32_t ns) override { now += ns; }
  std::uint64_t now = 0;
  int delays = 0;
};

TEST(VirtualBench, AtRealSpeedWorkAfterAnIdleStretchTakesAsLongAsAtStart) {
  SteppingClock machine;
  VirtualBench bench;
  bench.use_real_clock(&machine);
  bench.follow_real_time(true);
  // 1000 accesses are 1 ms of bench time, and must take 1 ms of real time.
  const auto work = [&] {
    const std::uint64_t start = machine.now;
    for (int n = 0; n < 1000; ++n) bench.in(0x379);
    return machine.now - start;
  };
  const std::uint64_t at_start = work();
  bench.sync();                  // the program waits for a key ...
  machine.now += 5'000'000'000;  // ... for five seconds
  const std::uint64_t after_idle = work();
  bench.sync();  // a key read that returns at once changes nothing either
  const std::uint64_t straight_after = work();
  for (const std::uint64_t t : {at_start, after_idle, straight_after}) {
    EXPECT_GE(t, 1'000'000u);
    EXPECT_LE(t, 1'000'200u);
  }
}

// A delay the program asks for passes asleep on the real clock when the
// bench sleeps in delays or runs at real speed, never spun through, and
// moves the bench's clock by as much; otherwise only the bench's clock moves.
TEST(VirtualBench, DelaysSleepOnTheRealClockWhenAskedOrAtRealSpeed) {
  struct Case {
    bool sleep, real_speed;
    int sleeps;
  };
  for (const Case c : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 1}, Case{true, true, 1}}) {
    SCOPED_TRACE(std::to_string(c.sleep) + " " + std::to_string(c.real_speed));
    SteppingClock machine;
    VirtualBench bench;
    bench.use_real_clock(&machine);
    bench.sleep_in_delays(c.sleep);
    bench.follow_real_time(c.real_speed);
    bench.in(0x379);
    const std::uint64_t bench_before = bench.now_ns(), machine_before = machine.now;
    bench.delay_ms(100);
    EXPECT_EQ(bench.now_ns() - bench_before, 100'000'000u);
    EXPECT_EQ(machine.delays, c.sleeps);
    EXPECT_LE(machine.now - machine_before, c.sleeps * 100'000'000u + 1000u);  // no polls of the clock
  }
}

TEST(VirtualBench, RecordsEveryDataRegisterWriteWithTimeAndBothValues) {
  VirtualBench bench;
  bench.record_data_writes(true);
  bench.out(0x378, 0x01);
  bench.out(0x378, 0x01);
  bench.out(0x37A, 0xFF);  // control: not a data line
  bench.out(0x3BC, 0x80);
  ASSERT_EQ(bench.data_writes().size(), 3u);
  EXPECT_EQ(bench.data_writes()[0].before, 0x00);
  EXPECT_EQ(bench.data_writes()[0].after, 0x01);
  EXPECT_EQ(bench.data_writes()[1].before, 0x01);
  EXPECT_EQ(bench.data_writes()[2].port, 0x3BC);
  EXPECT_LT(bench.data_writes()[0].t_ns, bench.data_writes()[1].t_ns);
}

}  // namespace
