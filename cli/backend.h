// The ports, clock and trace a run uses: the virtual bench or the back end
// the options choose (adapters/backends.h), opened and checked before anything is shown
// (one file in two roles, the pager file's lock and size, the trace), or
// ports handed in whole (the tests' own bench).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/backends.h"
#include "bench/virtual_bench.h"
#include "cli/options.h"
#include "cli/voice.h"
#include "platform/real_clock.h"
#include "platform/services.h"
#include "trace/trace_output.h"

namespace cli {

class Backend {
 public:
  // Nullptr after saying why on `voice`: also after saying each of
  // `refused`, the run's overridable checks that failed (cli/overrides.h),
  // once one file is known not to be in two roles. The files judged for
  // two roles are those `named` names (all the files of the run, also
  // those of a command that opens no port), `options`' by default.
  static std::unique_ptr<Backend> open(const Options& options, const Voice& voice,
                                       const std::vector<std::string>& refused = {}, const Options* named = nullptr);
  // Ports that live elsewhere, reported as the bench's three.
  static std::unique_ptr<Backend> borrow(platform::PortIo& ports, platform::Clock& clock,
                                         platform::PortObserver* trace);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // The ports whole: registers, claims, problems and what they keep.
  const platform::Ports& ports() const { return ports_; }
  platform::Clock& clock() const { return *clock_; }
  platform::PortObserver* trace() const { return trace_; }
  // The virtual bench of a --simulate run; nullptr on real ports.
  bench::VirtualBench* bench() const { return bench_.get(); }

  // Saves what the bench holds and flushes the trace; the status after it.
  // A run that ends with a failure before any port access (a refusal)
  // leaves the trace's file as it was (trace/trace_output.h).
  int finish(int status, const Voice& voice, int failed = 1);
  // Real ports that could not be used, and why, not told yet.
  std::vector<std::string> problems() const;
  // Why there was no real port at all.
  std::optional<platform::PortDiagnosis> general_problem() const;
  // Where a claim that waits for the port's holder is told (commands).
  void on_claim_wait(std::function<void(const std::string&)> hook);
  // What became of each port.
  std::vector<platform::PortReport> reports() const;

 private:
  Backend() = default;
  bool open_bench(const Options& options, const Voice& voice);
  bool open_trace(const Options& options, const Voice& voice);

  std::unique_ptr<bench::VirtualBench> bench_;
  std::unique_ptr<platform::OpenedBackend> real_;  // the back end of a run on real ports
  std::unique_ptr<platform::RealClock> real_clock_;
  std::unique_ptr<platform::RunTrace> own_trace_;
  int pager_lock_ = -1;  // the pager file's lock, held for the run and removed at its end
  std::string pager_lock_path_;
  platform::Ports ports_;
  platform::Clock* clock_ = nullptr;
  platform::PortObserver* trace_ = nullptr;
};

}  // namespace cli
