#include "cli/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "bench/pager_file.h"
#include "bench/virtual_bench.h"
#include "platform/files.h"
#include "platform/ppdev_ports.h"
#include "platform/real_clock.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/trace.h"

namespace cli {

using namespace platform;

namespace {

void complain(const std::string& message) { std::fprintf(stderr, "km7704: %s\n", message.c_str()); }

bench::BenchConfig bench_config(const Options& o) {
  bench::BenchConfig config;
  config.ports.clear();
  for (std::uint16_t base : {0x378, 0x278, 0x3BC}) {
    bench::BenchPort p{static_cast<std::uint16_t>(base), false, bench::kEmptyPortStatus};
    if (!o.no_adapter && base == o.adapter_at) p.adapter = true;
    for (std::uint16_t printer : o.printers_at)
      if (printer == base) p.idle_status = bench::kPrinterStatus;
    config.ports.push_back(p);
  }
  config.pager_at = o.adapter_at;
  config.pager = !o.no_pager;
  config.write_cycle_ns = static_cast<std::uint64_t>(o.write_cycle_us) * 1000;
  config.pager_in_ns = static_cast<std::uint64_t>(o.pager_in_ms) * 1'000'000;
  config.pager_out_ns = static_cast<std::uint64_t>(o.pager_out_ms) * 1'000'000;
  return config;
}

// The ports, clock and trace that the options choose, opened before
// anything is shown.
struct Backend {
  std::unique_ptr<bench::VirtualBench> bench;
  std::unique_ptr<PpdevPorts> real_ports;
  std::unique_ptr<RealClock> real_clock;
  std::unique_ptr<PortObserver> trace;
  int pager_lock = -1;  // the pager file's lock, held for the run
  ~Backend() {
    if (pager_lock >= 0) ::close(pager_lock);
  }
  PortIo* ports = nullptr;
  Clock* clock = nullptr;

  // Saves what the bench holds and flushes the trace; the status after it.
  int finish(int status) {
    ports->sync();
    if (trace) {
      trace->flush();
      if (const auto error = trace->error()) {
        complain("the trace was not written whole: " + *error);
        if (status == 0) status = 1;
      }
    }
    // A failure that ended the run has been told already (a command that
    // could not save says so before anything else).
    if (bench && bench->save_error() && status == 0) {
      complain("the pager file was not saved: " + *bench->save_error());
      status = 1;
    }
    return status;
  }
  std::vector<std::string> problems() const { return real_ports ? real_ports->problems() : std::vector<std::string>{}; }
  std::vector<PortReport> reports() const {
    if (real_ports) return real_ports->reports();
    std::vector<PortReport> bench_ports;
    for (const std::uint16_t a : kReachableAddresses) bench_ports.push_back({"bench", a, a, true, {}});
    return bench_ports;
  }
};

const Backend* running = nullptr;  // the back end of the command that runs

// Nullptr after saying why on standard error.
std::unique_ptr<Backend> open_backend(const Options& options) {
  // One file in two roles would mix a trace into a pager image, or the like.
  const std::pair<const std::optional<std::string>*, const char*> roles[] = {{&options.trace, "the trace"},
                                                                             {&options.pager_file, "the pager file"},
                                                                             {&options.file, "the command's file"},
                                                                             {&options.output, "the image's file"}};
  for (std::size_t a = 0; a < std::size(roles); ++a)
    for (std::size_t b = a + 1; b < std::size(roles); ++b)
      if (*roles[a].first && *roles[b].first &&
          (**roles[a].first == **roles[b].first || same_file(**roles[a].first, **roles[b].first))) {
        complain(**roles[a].first + ": is both " + roles[a].second + " and " + roles[b].second);
        return nullptr;
      }
  auto b = std::make_unique<Backend>();
  if (options.simulate) {
    b->bench = std::make_unique<bench::VirtualBench>(bench_config(options));
    if (options.pager_file) {
      // A link is followed once, here: its target is the file read, locked
      // and replaced, as editors write through links.
      std::error_code ignored;
      const std::string path = std::filesystem::weakly_canonical(*options.pager_file, ignored).string();
      std::string error;
      b->pager_lock = open_regular(path + ".lock", O_RDWR | O_CREAT, 0644, &error);
      if (b->pager_lock < 0) {
        complain("cannot lock the pager file: " + error);
        return nullptr;
      }
      if (const auto busy = lock_for_run(b->pager_lock, *options.pager_file)) {
        complain(*busy);
        return nullptr;
      }
      const bench::PagerLoadResult loaded = bench::load_pager_file(path, b->bench->pager().words());
      if (loaded.outcome == bench::PagerLoad::kRefused) {
        complain(loaded.error);
        return nullptr;
      }
      if (const auto unsaveable = bench::pager_file_writable(path)) {
        complain(*unsaveable);
        return nullptr;
      }
      b->bench->keep_pager_in(path, loaded.outcome == bench::PagerLoad::kMissing);
    }
    if (options.real_speed) b->bench->follow_real_time(true);
    b->ports = b->bench.get();
    b->clock = b->bench.get();
  } else {
    b->real_ports = std::make_unique<PpdevPorts>(options.ports);
    b->real_clock = std::make_unique<RealClock>();
    b->ports = b->real_ports.get();
    b->clock = b->real_clock.get();
  }
  if (options.trace) {
    std::string error;
    const std::string& path = *options.trace;
    const bool vcd = path.size() > 4 && path.compare(path.size() - 4, 4, ".vcd") == 0;
    if (vcd)
      b->trace = VcdTrace::open(path, &error);
    else
      b->trace = TraceFile::open(path, &error);
    if (!b->trace) {
      complain("cannot open the trace file: " + error);
      return nullptr;
    }
  }
  return b;
}

// Commands read no keys.
class NoKeyboard : public Keyboard {
 public:
  int read_code() override { throw std::logic_error("a command read a key"); }
};

}  // namespace

SessionEnd run_session(const Options& options, const std::function<void()>& program) {
  SessionEnd end;
  catch_termination_signals();
  std::unique_ptr<Backend> backend = open_backend(options);
  if (!backend) return {2, {}};

  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::open(&error);
  if (!terminal) {
    complain(error);
    return {2, {}};
  }

  Console console;
  const Services previous =
      install(Services{&console, terminal.get(), backend->ports, backend->clock, terminal.get(), backend->trace.get()});
  std::string failure;
  try {
    program();
    end.status = 0;
  } catch (const ProgramEnd& e) {
    end.status = e.status;
  } catch (const std::exception& e) {
    failure = e.what();
    end.status = 1;
  }
  backend->ports->sync();
  terminal->close(&console);
  install(previous);

  if (!failure.empty()) complain(failure);
  if (end.status > 128) complain(std::string("ended by ") + sigabbrev_np(end.status - 128));
  end.status = backend->finish(end.status);
  end.port_problems = backend->problems();
  if (const auto failure = backend->ports->failure())
    end.port_problems.push_back(*failure + " (the port failed during a transfer, which was reported as failed)");
  return end;
}

std::vector<PortReport> port_reports() { return running ? running->reports() : std::vector<PortReport>{}; }

SessionEnd run_command(const Options& options, bool needs_ports, platform::Frontend* progress,
                       const std::function<int()>& command) {
  SessionEnd end;
  catch_termination_signals();  // a transfer that has begun is finished first
  Options no_ports;             // an empty bench: nothing answers, nothing is claimed
  no_ports.simulate = true;
  no_ports.no_adapter = true;
  std::unique_ptr<Backend> backend = open_backend(needs_ports ? options : no_ports);
  if (!backend) return {2, {}};
  Console console;
  NoKeyboard no_keys;
  const Services previous =
      install(Services{&console, &no_keys, backend->ports, backend->clock, progress, backend->trace.get()});
  running = backend.get();
  try {
    end.status = command();
  } catch (const std::exception& e) {
    complain(e.what());
    end.status = 1;
  }
  running = nullptr;
  install(previous);
  if (const int sig = pending_signal(); sig && end.status <= 128) {
    complain(std::string("ended by ") + sigabbrev_np(sig));
    end.status = 128 + sig;
  }
  end.status = backend->finish(end.status);
  end.port_problems = backend->problems();
  return end;
}

}  // namespace cli
