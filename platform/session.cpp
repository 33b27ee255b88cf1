#include "platform/session.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "platform/pager_file.h"
#include "platform/ppdev_ports.h"
#include "platform/real_clock.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/trace.h"
#include "platform/virtual_bench.h"

namespace platform {

namespace {

void complain(const std::string& message) { std::fprintf(stderr, "km7704: %s\n", message.c_str()); }

BenchConfig bench_config(const Options& o) {
  BenchConfig config;
  config.ports.clear();
  for (std::uint16_t base : {0x378, 0x278, 0x3BC}) {
    BenchPort p{static_cast<std::uint16_t>(base), false, kEmptyPortStatus};
    if (!o.no_adapter && base == o.adapter_at) p.adapter = true;
    for (std::uint16_t printer : o.printers_at)
      if (printer == base) p.idle_status = kPrinterStatus;
    config.ports.push_back(p);
  }
  config.pager_at = o.adapter_at;
  config.pager = !o.no_pager;
  config.write_cycle_ns = static_cast<std::uint64_t>(o.write_cycle_us) * 1000;
  return config;
}

}  // namespace

SessionEnd run_session(const Options& options, const std::function<void()>& program) {
  SessionEnd end;
  catch_termination_signals();

  std::unique_ptr<VirtualBench> bench;
  std::unique_ptr<PpdevPorts> real_ports;
  std::unique_ptr<RealClock> real_clock;
  PortIo* ports = nullptr;
  Clock* clock = nullptr;
  if (options.simulate) {
    bench = std::make_unique<VirtualBench>(bench_config(options));
    if (options.pager_file) {
      const PagerLoadResult loaded = load_pager_file(*options.pager_file, bench->pager().words());
      if (loaded.outcome == PagerLoad::kRefused) {
        complain(loaded.error);
        return {2, {}};
      }
      if (loaded.outcome == PagerLoad::kMissing) {
        if (auto error = save_pager_file(*options.pager_file, bench->pager().words())) {
          complain("cannot create the pager file: " + *error);
          return {2, {}};
        }
      }
      bench->keep_pager_in(*options.pager_file);
    }
    if (options.real_speed) bench->follow_real_time(true);
    ports = bench.get();
    clock = bench.get();
  } else {
    real_ports = std::make_unique<PpdevPorts>(options.ports);
    real_clock = std::make_unique<RealClock>();
    ports = real_ports.get();
    clock = real_clock.get();
  }

  std::unique_ptr<TraceFile> trace;
  if (options.trace) {
    std::string error;
    trace = TraceFile::open(*options.trace, &error);
    if (!trace) {
      complain("cannot open the trace file: " + error);
      return {2, {}};
    }
  }

  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::open(&error);
  if (!terminal) {
    complain(error);
    return {2, {}};
  }

  Console console;
  const Services previous = install(Services{&console, terminal.get(), ports, clock, terminal.get(), trace.get()});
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
  ports->sync();
  if (trace) trace->flush();
  terminal->close(&console);
  install(previous);

  if (!failure.empty()) complain(failure);
  if (end.status > 128) complain(std::string("ended by ") + sigabbrev_np(end.status - 128));
  if (bench && bench->save_error()) {
    complain("the pager file was not saved: " + *bench->save_error());
    if (end.status == 0) end.status = 1;
  }
  if (real_ports) end.port_problems = real_ports->problems();
  return end;
}

}  // namespace platform
