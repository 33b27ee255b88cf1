// The transfers on a GPIO chip, on the model of the GPIO stand-in: each
// line ioctl (a request, a data write that moves lines, a status read)
// costs 1.5 us, a data read nothing (the back end keeps the register as a
// copy), and the link's holds for the chip's minimum times take what they
// take; the bench's 93C66 sits behind the lines on that clock
// (tests/unit/test_lines.h). Each transfer is held to a bound: the reads to a
// time, a write with its verify to kWriteBound times the pager's write
// cycles plus one read of the image.
//
// Each transfer's label is the row of the GPIO transfer table in
// doc/transfers.md that tools/transfer-table --gpio prints from this
// program's JSON output.
#include <benchmark/benchmark.h>

#include <memory>

#include "adapters/adapter_lines.h"
#include "adapters/eeprom_chip.h"
#include "adapters/line_ports.h"
#include "adapters/port_addresses.h"
#include "bench/eeprom_93c66.h"
#include "benchmarks/transfer_bounds.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/services.h"
#include "record/image_layout.h"
#include "record/read_write.h"
#include "record/working_record.h"
#include "tests/unit/test_lines.h"

namespace {

constexpr int kWholeChip = platform::kChipWords;
constexpr double kWriteCycleUs = static_cast<double>(bench::kWriteCycleNs) / 1000.0;
using transfer_bounds::kWriteBound;
constexpr double kDumpBoundMs = 100.0;
constexpr double kF4BoundMs = 150.0;

struct OnGpio {
  platform::LineMap map = platform::default_line_map(platform::LineBackend::kGpio);
  testing_support::TestLines* lines = nullptr;
  std::unique_ptr<platform::LinePorts> ports;

  OnGpio() {
    auto driver = std::make_unique<testing_support::TestLines>(map);
    lines = driver.get();
    ports = std::make_unique<platform::LinePorts>(std::move(driver), map);
  }

  // The modeled time of `transfer`, in us; the ioctls it made in `ioctls`.
  template <typename F>
  double us(F&& transfer, long* ioctls = nullptr) {
    platform::Console console;
    const auto previous = platform::install({&console, nullptr, ports.get(), lines, nullptr, nullptr});
    lptdata = platform::kFirstPortBase;
    lptstat = platform::status_register(lptdata);
    const long before = lines->sets + lines->gets + lines->acquires;
    const std::uint64_t t0 = lines->now_ns();
    transfer();
    ports->release();
    const double elapsed = static_cast<double>(lines->now_ns() - t0) / 1000.0;
    if (ioctls) *ioctls = lines->sets + lines->gets + lines->acquires - before;
    platform::install(previous);
    return elapsed;
  }
};

void report(benchmark::State& state, const char* label, double modeled_us, long ioctls, int violations,
            double bound_ms) {
  state.SetLabel(label);
  state.counters["gpio_ms"] = modeled_us / 1000.0;
  state.counters["ioctls"] = static_cast<double>(ioctls);
  state.counters["violations"] = violations;
  state.counters["bound_ms"] = bound_ms;
}

// dump: the whole chip read twice and compared, as the commands read it:
// of an erased pager (whose words a sequential READ cannot be told from a
// chip that stops going on: each is read singly), and of one that F1 wrote.
void BM_GpioDump(benchmark::State& state) {
  const bool written = state.range(0) != 0;
  OnGpio g;
  if (written) {
    reset_working_record();
    g.us([] { benchmark::DoNotOptimize(send_image()); });
  }
  double t = 0;
  long ioctls = 0;
  for ([[maybe_unused]] auto _ : state)
    t = g.us(
        [] {
          std::uint16_t words[kWholeChip], again[kWholeChip];
          read_words(words, kWholeChip);
          benchmark::DoNotOptimize(reread_words(words, kWholeChip, again));
        },
        &ioctls);
  report(state, written ? "the same of a pager that F1 wrote" : "`dump`, the 256 words read twice and compared", t,
         ioctls, g.lines->chip.timing_violations(), kDumpBoundMs);
}
BENCHMARK(BM_GpioDump)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// F4 reads the image twice and compares.
void BM_GpioReadAsF4Does(benchmark::State& state) {
  OnGpio g;
  double t = 0;
  long ioctls = 0;
  for ([[maybe_unused]] auto _ : state) t = g.us([] { benchmark::DoNotOptimize(fetch_image()); }, &ioctls);
  report(state, "F4: the image read twice and compared", t, ioctls, g.lines->chip.timing_violations(), kF4BoundMs);
}
BENCHMARK(BM_GpioReadAsF4Does)->Unit(benchmark::kMillisecond);

// F1: the write with its ready polls, the marker check and every word read back twice.
void BM_GpioWholeWriteWithVerify(benchmark::State& state) {
  OnGpio g;
  reset_working_record();
  build_image();
  double write = 0, check = 0, one_read = 0;
  long write_ioctls = 0, check_ioctls = 0;
  for ([[maybe_unused]] auto _ : state) {
    write = g.us([] { benchmark::DoNotOptimize(eepwr()); }, &write_ioctls);
    check = g.us(
        [] {
          checkwrite();
          benchmark::DoNotOptimize(eepverify_write());
        },
        &check_ioctls);
    one_read = g.us([] { eeprd(); });
  }
  const double least = kImageWords * kWriteCycleUs + one_read;
  report(state, "F1: whole write with ready polls, marker check and every word read back twice", write + check,
         write_ioctls + check_ioctls, g.lines->chip.timing_violations(),
         (kWriteBound * kImageWords * kWriteCycleUs + one_read) / 1000.0);
  state.counters["least_ms"] = least / 1000.0;
  state.counters["of_least"] = (write + check) / least;
  state.counters["write_cycles"] = kImageWords;
  state.counters["write_cycle_ms"] = kWriteCycleUs / 1000.0;
  state.counters["write_bound"] = kWriteBound;
  state.counters["one_read_ms"] = one_read / 1000.0;
}
BENCHMARK(BM_GpioWholeWriteWithVerify)->Unit(benchmark::kMillisecond);

}  // namespace
