// What a long production batch costs in memory: program --batch of 10,000
// pagers on the bench, on its own clock (the waits between pagers pass at
// once), a new pager put in every 2.5 s of bench time, in for 1.5 s. Its
// counters are the heap in use and the resident size when pagers 100,
// 1,000 and 10,000 are in the adapter: a batch that keeps nothing per
// pager shows the same figures at each.
//
// A benchmark program of its own: the transfer tables run every benchmark
// of km7704_benchmarks, and this one takes about half a minute.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/virtual_bench.h"
#include "cli/backend.h"
#include "cli/options.h"
#include "cli/session.h"
#include "cli/voice.h"
#include "platform/console.h"
#include "platform/services.h"
#include "platform/signals.h"
#include "record/working_record.h"

namespace {

constexpr unsigned kPagers = 10'000;
constexpr std::uint64_t kSamples[] = {100, 1'000, 10'000};

// Bytes of heap in use: the chunks handed out and the blocks mapped for
// large allocations.
double heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Takes the figures at the first port access with each sample's pager in
// the adapter.
class Sampler : public platform::PortObserver {
 public:
  explicit Sampler(const bench::VirtualBench& b) : bench_(b) {}
  void access(char, int, std::uint16_t, std::uint16_t) override {
    if (next_ < std::size(kSamples) && bench_.pagers_taken_out_count() + 1 == kSamples[next_]) {
      heap.push_back(heap_in_use());
      resident.push_back(resident_bytes());
      ++next_;
    }
  }
  std::vector<double> heap, resident;

 private:
  const bench::VirtualBench& bench_;
  std::size_t next_ = 0;
};

class NoKeys : public platform::Keyboard {
 public:
  int read_code() override { return 27; }
};

void BM_BatchMemory(benchmark::State& state) {
  char dir[] = "/tmp/km7704-batch-benchmark.XXXXXX";
  if (!::mkdtemp(dir)) {
    state.SkipWithError("no folder for the log");
    return;
  }
  const std::string log = std::string(dir) + "/batch.csv";
  for ([[maybe_unused]] auto _ : state) {
    bench::BenchConfig config;
    config.pager_in_ns = 1'500'000'000;
    config.pager_out_ns = 1'000'000'000;
    config.write_cycle_ns = 10'000;
    bench::VirtualBench b(config);
    platform::Console console;
    NoKeys keys;
    Sampler sampler(b);
    const auto previous = platform::install({&console, &keys, &b, &b, nullptr, &sampler});
    std::vector<std::string> args = {"km7704",      "-q",   "program", "--batch", std::to_string(kPagers),
                                     "--address-a", "1000", "--log",   log};
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (auto& a : args) argv.push_back(a.data());
    const auto parsed = cli::parse_options(static_cast<int>(argv.size()), argv.data());
    reset_working_record();
    platform::clear_pending_signal();
    std::FILE* out = std::fopen("/dev/null", "w");
    cli::Voice voice(out);
    voice.set_quiet(true);
    const auto backend = cli::Backend::borrow(b, b, &sampler);
    const int status = cli::run_command_on(*backend, *parsed.options, out, voice).status;
    std::fclose(out);
    platform::install(previous);
    std::remove(log.c_str());
    if (status != 0 || sampler.heap.size() != std::size(kSamples)) {
      state.SkipWithError("the batch did not program every pager");
      break;
    }
    for (std::size_t n = 0; n < std::size(kSamples); ++n) {
      const std::string at = std::to_string(kSamples[n]);
      state.counters["heap_at_" + at] =
          benchmark::Counter(sampler.heap[n], benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
      state.counters["rss_at_" + at] =
          benchmark::Counter(sampler.resident[n], benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    }
  }
  ::rmdir(dir);
}
BENCHMARK(BM_BatchMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
