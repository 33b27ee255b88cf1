// What the platform layer costs the program: a port access through the
// services (with a front end that is asked to redraw now and then), and
// drawing the main screen into the screen model.
#include <benchmark/benchmark.h>

#include "adapters/port_addresses.h"
#include "app/main_screen.h"
#include "bench/virtual_bench.h"
#include "platform/console.h"
#include "platform/services.h"

namespace {

class CountingFrontend : public platform::Frontend {
 public:
  void show(const platform::Console&) override { ++shows; }
  void tick(const platform::Console&) override { ++ticks; }
  long shows = 0;
  long ticks = 0;
};

class NoKeys : public platform::Keyboard {
 public:
  int read_code() override { return 27; }
};

void BM_PortAccess(benchmark::State& state) {
  bench::VirtualBench bench;
  platform::Console console;
  NoKeys keys;
  CountingFrontend frontend;
  const auto previous = platform::install({&console, &keys, &bench, &bench, &frontend, nullptr});
  std::uint8_t d = 0;
  for ([[maybe_unused]] auto _ : state) {
    // An SK step on the adapter's port.
    platform::out_byte(platform::kFirstPortBase, static_cast<std::uint8_t>(d ^= 0x08));
    benchmark::DoNotOptimize(platform::in_byte(platform::status_register(platform::kFirstPortBase)));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["ticks"] = static_cast<double>(frontend.ticks);
  platform::install(previous);
}
BENCHMARK(BM_PortAccess);

void BM_MainScreen(benchmark::State& state) {
  platform::Console console;
  NoKeys keys;
  bench::VirtualBench bench;
  const auto previous = platform::install({&console, &keys, &bench, &bench, nullptr, nullptr});
  for ([[maybe_unused]] auto _ : state) {
    mainwindows();
    benchmark::DoNotOptimize(console.cell(1, 1));
  }
  platform::install(previous);
}
BENCHMARK(BM_MainScreen);

}  // namespace
