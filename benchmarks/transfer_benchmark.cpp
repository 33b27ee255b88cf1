// How long the pager transfers take. On the bench every port access is 1 us
// of bench time, the speed of a PC printer port, so bench time is the time
// on such a port; the least a transfer can take is its port accesses at
// 1 us each plus, for a write, the pager's 198 write cycles. The same read
// on a port of 100 ns an access (a PCIe card) shows what the holds for the
// chip's minimum times add, and counts the times the chip saw cut short.
//
// Also the real cost of one SK hold and of reading the monotonic clock on
// this machine, against a 0 ms sleep call.
#include <benchmark/benchmark.h>
#include <time.h>

#include "bench/virtual_bench.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/eeprom_timing.h"
#include "platform/port_addresses.h"
#include "platform/real_clock.h"
#include "platform/services.h"
#include "record/read_write.h"
#include "record/working_record.h"

namespace {

class AccessCounter : public platform::PortObserver {
 public:
  void access(char kind, int, std::uint16_t address, std::uint16_t) override {
    ++count;
    if (kind == 'R' && address == lptstat) ++status_reads;
  }
  long count = 0;
  long status_reads = 0;
};

struct Transfer {
  double bench_us;
  double accesses;
  double status_reads;
};

template <typename F>
Transfer on_bench(bench::VirtualBench& bench, F&& transfer) {
  platform::Console console;
  AccessCounter counter;
  const auto previous = platform::install({&console, nullptr, &bench, &bench, nullptr, &counter});
  lptdata = platform::kFirstPortBase;
  lptstat = platform::status_register(lptdata);
  const auto t0 = bench.now_ns();
  transfer();
  const Transfer t{static_cast<double>(bench.now_ns() - t0) / 1000.0, static_cast<double>(counter.count),
                   static_cast<double>(counter.status_reads)};
  platform::install(previous);
  return t;
}

void report(benchmark::State& state, const Transfer& t, double least_us) {
  state.counters["bench_ms"] = t.bench_us / 1000.0;
  state.counters["least_ms"] = least_us / 1000.0;
  state.counters["accesses"] = t.accesses;
}

bench::BenchConfig fast_card() {
  bench::BenchConfig c;
  c.access_ns = 100;
  return c;
}

void BM_WholeRead(benchmark::State& state) {
  bench::VirtualBench bench;
  Transfer t{};
  for ([[maybe_unused]] auto _ : state) t = on_bench(bench, [] { eeprd(); });
  report(state, t, t.accesses);
}
BENCHMARK(BM_WholeRead)->Unit(benchmark::kMillisecond);

void BM_WholeReadOnAFastCard(benchmark::State& state) {
  bench::VirtualBench bench(fast_card());
  Transfer t{};
  for ([[maybe_unused]] auto _ : state) t = on_bench(bench, [] { eeprd(); });
  report(state, t, t.accesses / 10.0);
  state.counters["violations"] = bench.pager().timing_violations();
}
BENCHMARK(BM_WholeReadOnAFastCard)->Unit(benchmark::kMillisecond);

// F4 reads the image twice and compares.
void BM_ReadAsF4Does(benchmark::State& state) {
  bench::VirtualBench bench;
  Transfer t{};
  for ([[maybe_unused]] auto _ : state) t = on_bench(bench, [] { benchmark::DoNotOptimize(fetch_image()); });
  report(state, t, t.accesses);
}
BENCHMARK(BM_ReadAsF4Does)->Unit(benchmark::kMillisecond);

// F1's transfers on `bench`: the write with its ready polls, then the marker
// check and the full read-back.
struct WholeWrite {
  Transfer write, check;
};
WholeWrite whole_write(benchmark::State& state, bench::VirtualBench& bench) {
  reset_working_record();
  build_image();
  WholeWrite w{};
  for ([[maybe_unused]] auto _ : state) {
    w.write = on_bench(bench, [] { benchmark::DoNotOptimize(eepwr()); });
    w.check = on_bench(bench, [] {
      checkwrite();
      benchmark::DoNotOptimize(eepverify());
    });
  }
  return w;
}

void BM_WholeWriteWithVerify(benchmark::State& state) {
  bench::VirtualBench bench;  // the pager's write cycle: 3 ms
  const auto [write, check] = whole_write(state, bench);
  // The ready polls overlap the write cycles; everything else adds up.
  const Transfer whole{write.bench_us + check.bench_us, write.accesses + check.accesses, 0};
  report(state, whole, write.accesses - write.status_reads + 198 * 3000.0 + check.accesses);
  state.counters["polls"] = write.status_reads;
}
BENCHMARK(BM_WholeWriteWithVerify)->Unit(benchmark::kMillisecond);

void BM_WholeWriteWithVerifyOnAFastCard(benchmark::State& state) {
  bench::VirtualBench bench(fast_card());
  const auto [write, check] = whole_write(state, bench);
  const Transfer whole{write.bench_us + check.bench_us, write.accesses + check.accesses, 0};
  report(state, whole, (write.accesses - write.status_reads + check.accesses) / 10.0 + 198 * 3000.0);
  state.counters["violations"] = bench.pager().timing_violations();
}
BENCHMARK(BM_WholeWriteWithVerifyOnAFastCard)->Unit(benchmark::kMillisecond);

// Re-programming one address of a pager that was read: the words that
// differ are written (address A's two, and word 9), then all 198 verified,
// against the whole write that F1 does.
void BM_ReprogramOneAddress(benchmark::State& state) {
  const bool changed_only = state.range(0) != 0;
  bench::VirtualBench bench;
  reset_working_record();
  Transfer t{};
  for ([[maybe_unused]] auto _ : state) {
    reset_working_record();
    code.addressA = 1234;
    on_bench(bench, [] { benchmark::DoNotOptimize(send_image()); });  // the pager as it came
    t = on_bench(bench, [changed_only] {
      benchmark::DoNotOptimize(fetch_image());
      take_image();
      keep_spf_as_read();
      code.addressA = 4321;
      benchmark::DoNotOptimize(changed_only ? send_changed_image() : send_image());
    });
  }
  report(state, t, t.accesses);
}
BENCHMARK(BM_ReprogramOneAddress)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SkHoldOnThisMachine(benchmark::State& state) {
  platform::RealClock clock;
  for ([[maybe_unused]] auto _ : state) clock.hold_ns(platform::kMinSkNs);
}
BENCHMARK(BM_SkHoldOnThisMachine);

void BM_MonotonicClockRead(benchmark::State& state) {
  platform::RealClock clock;
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(clock.now_ns());
}
BENCHMARK(BM_MonotonicClockRead);

void BM_ZeroSleepCall(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    timespec zero{0, 0};
    nanosleep(&zero, nullptr);
  }
}
BENCHMARK(BM_ZeroSleepCall);

}  // namespace
