// How long the pager transfers take. On the bench every port access is 1 us
// of bench time, the speed of a PC printer port, so bench time is the time
// on such a port. The same transfers on a port of 100 ns an access (a PCIe
// card) show what the holds for the chip's minimum times add, and count the
// times the chip saw cut short.
//
// The least a transfer can take is a lower bound: the pager's write cycles
// (each at least its write cycle long, one after the other) plus the port
// accesses that cannot overlap them, at one access time each. A write cycle
// runs from the CS fall that ends a WRITE to the ready poll that sees it
// ended; the accesses between (the CS rise, the busy polls) and those two
// are counted as overlapping it, whatever part of their time it covers.
//
// Each transfer's label is the row of the parallel port's transfer table
// in doc/transfers.md that tools/transfer-table prints from this program's
// JSON output.
//
// Also the real cost of one SK hold and of reading the monotonic clock on
// this machine, against a 0 ms sleep call.
#include <benchmark/benchmark.h>
#include <time.h>

#include "adapters/eeprom_timing.h"
#include "adapters/port_addresses.h"
#include "bench/virtual_bench.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/real_clock.h"
#include "platform/services.h"
#include "record/read_write.h"
#include "record/working_record.h"

namespace {

constexpr int kWholeChip = 256;

// Counts the accesses of a transfer, and those that overlap the pager's
// write cycles: a run of status reads straight after a CS rise is a ready
// poll, and its cycle began at the CS fall before that rise.
class AccessCounter : public platform::PortObserver {
 public:
  void access(char kind, int, std::uint16_t address, std::uint16_t value) override {
    const long n = count++;
    if (kind == 'R' && address == lptstat && (polling_ || after_cs_rise_)) {
      if (!polling_) ++cycles;
      polling_ = true;
      last_poll_ = n;
      ++polls;
    } else if (kind == 'W' && address == lptdata) {
      end_cycle();
      const bool cs = (value & kLineCs) != 0;
      after_cs_rise_ = cs && !cs_;
      if (cs_ && !cs) cs_fall_ = n;
      cs_ = cs;
    }
  }
  void end_cycle() {
    if (polling_) overlapping += last_poll_ - cs_fall_ + 1;
    polling_ = false;
  }
  long count = 0;
  long polls = 0;
  long cycles = 0;
  long overlapping = 0;  // accesses while a write cycle may run

 private:
  bool cs_ = false;
  bool after_cs_rise_ = false;
  bool polling_ = false;
  long cs_fall_ = 0;
  long last_poll_ = 0;
};

struct Transfer {
  double bench_us = 0;
  double accesses = 0;
  double polls = 0;
  double cycles = 0;
  double overlapping = 0;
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
  counter.end_cycle();
  const Transfer t{static_cast<double>(bench.now_ns() - t0) / 1000.0, static_cast<double>(counter.count),
                   static_cast<double>(counter.polls), static_cast<double>(counter.cycles),
                   static_cast<double>(counter.overlapping)};
  platform::install(previous);
  return t;
}

// The figures of the table's row `label`, for a transfer on a bench of `config`.
void report(benchmark::State& state, const char* label, const Transfer& t, const bench::BenchConfig& config) {
  const double access_us = static_cast<double>(config.access_ns) / 1000.0;
  const double cycle_us = static_cast<double>(config.write_cycle_ns) / 1000.0;
  const double outside = t.accesses - t.overlapping;
  state.SetLabel(label);
  state.counters["bench_ms"] = t.bench_us / 1000.0;
  state.counters["least_ms"] = (outside * access_us + t.cycles * cycle_us) / 1000.0;
  state.counters["accesses"] = t.accesses;
  state.counters["polls"] = t.polls;
  state.counters["write_cycles"] = t.cycles;
  state.counters["write_cycle_ms"] = cycle_us / 1000.0;
  state.counters["outside_cycles"] = outside;
  state.counters["access_ns"] = static_cast<double>(config.access_ns);
}

bench::BenchConfig fast_card() {
  bench::BenchConfig c;
  c.access_ns = 100;
  return c;
}

template <typename F>
void measure(benchmark::State& state, const char* label, const bench::BenchConfig& config, F&& transfer) {
  bench::VirtualBench bench(config);
  Transfer t{};
  for ([[maybe_unused]] auto _ : state) t = on_bench(bench, transfer);
  report(state, label, t, config);
  if (config.access_ns != bench::BenchConfig{}.access_ns)
    state.counters["violations"] = bench.pager().timing_violations();
}

// F1's transfers: the write with its ready polls, then the marker check and
// the read-back of every word twice.
void whole_write() {
  benchmark::DoNotOptimize(eepwr());
  checkwrite();
  benchmark::DoNotOptimize(eepverify_write());
}

void BM_WholeRead(benchmark::State& state) {
  measure(state, "one whole read of the 198 words", {}, [] { eeprd(); });
}
BENCHMARK(BM_WholeRead)->Unit(benchmark::kMillisecond);

// dump, verify and show: the whole chip read twice and compared, as the
// commands read it (a sequential READ, checked), of a pager that F1 wrote
// (its words after the image erased) and of an erased one, whose words a
// sequential READ cannot be told from a chip that stops going on: each is
// read singly.
void BM_Dump(benchmark::State& state) {
  const bool erased = state.range(0) != 0;
  const bench::BenchConfig config;
  bench::VirtualBench bench(config);
  if (!erased) {
    reset_working_record();
    on_bench(bench, [] { benchmark::DoNotOptimize(send_image()); });
  }
  Transfer t{};
  for ([[maybe_unused]] auto _ : state)
    t = on_bench(bench, [] {
      std::uint16_t words[kWholeChip], again[kWholeChip];
      read_words(words, kWholeChip);
      benchmark::DoNotOptimize(reread_words(words, kWholeChip, again));
    });
  report(state,
         erased ? "the same of an erased pager (the first read word by word)"
                : "`dump`, `verify`, `show`: the 256 words read twice and compared",
         t, config);
}
BENCHMARK(BM_Dump)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// F4 reads the image twice and compares.
void BM_ReadAsF4Does(benchmark::State& state) {
  measure(state, "F4: the image read twice and compared", {}, [] { benchmark::DoNotOptimize(fetch_image()); });
}
BENCHMARK(BM_ReadAsF4Does)->Unit(benchmark::kMillisecond);

void BM_WholeWriteWithVerify(benchmark::State& state) {
  reset_working_record();
  build_image();
  measure(state, "F1: whole write with ready polls, marker check and every word read back twice", {}, whole_write);
}
BENCHMARK(BM_WholeWriteWithVerify)->Unit(benchmark::kMillisecond);

// Re-programming one address of a pager that was read: only the words that
// differ are written, then all 198 verified, against the whole write that
// F1 does.
void BM_ReprogramOneAddress(benchmark::State& state) {
  const bool changed_only = state.range(0) != 0;
  const bench::BenchConfig config;
  bench::VirtualBench bench(config);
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
  report(state,
         changed_only ? "re-programming one address of a pager that was read (`program --from-pager`): read twice, "
                        "write the words that differ, verify all 198 twice"
                      : "the same with `--all-words` (every word written, as F1 does)",
         t, config);
}
BENCHMARK(BM_ReprogramOneAddress)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_WholeReadOnAFastCard(benchmark::State& state) {
  measure(state, "one whole read on a card of 100 ns an access", fast_card(), [] { eeprd(); });
}
BENCHMARK(BM_WholeReadOnAFastCard)->Unit(benchmark::kMillisecond);

void BM_WholeWriteWithVerifyOnAFastCard(benchmark::State& state) {
  reset_working_record();
  build_image();
  measure(state, "F1's write and read-back on a card of 100 ns an access", fast_card(), whole_write);
}
BENCHMARK(BM_WholeWriteWithVerifyOnAFastCard)->Unit(benchmark::kMillisecond);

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
