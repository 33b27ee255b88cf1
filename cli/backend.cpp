#include "cli/backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "adapters/pager_file.h"
#include "adapters/port_addresses.h"
#include "cli/batch.h"
#include "cli/failure.h"
#include "platform/files.h"
#include "platform/hex_text.h"
#include "trace/trace.h"

namespace cli {

namespace {

bench::BenchConfig bench_config(const Options& o) {
  bench::BenchConfig config;
  config.ports.clear();
  for (const std::uint16_t base : platform::kPortBases) {
    bench::BenchPort p{base, false, bench::kEmptyPortStatus};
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

// One file in two roles would mix a trace into a pager image, or the like.
// The lock beside the pager file: its link followed once, as the file is.
std::string pager_lock_path(const std::string& pager_file) { return platform::resolved(pager_file) + ".lock"; }

bool files_distinct(const Options& options, const Voice& voice) {
  const std::optional<std::string> pager_lock = options.pager_file && *options.pager_file != "-"
                                                    ? std::optional(pager_lock_path(*options.pager_file))
                                                    : std::nullopt;
  // The lock (first) is judged against the files a command writes alone:
  // the trace and the pager file's own name are judged by their opening (a
  // user's file at the lock's name is kept; a link there is never followed).
  struct Role {
    const std::optional<std::string>* path;
    const char* name;
    bool beside_the_lock;
  };
  const Role roles[] = {
      {&pager_lock, "the pager file's lock", false},   {&options.trace, "the trace", false},
      {&options.pager_file, "the pager file", false},  {&options.file, "the command's file", true},
      {&options.settings, "the settings file", false}, {&options.output, "the image's file", true},
      {&options.log, "the batch's log", false},        {&options.password_file, "the password file", false}};
  // "-" is standard input or output, no file.
  const auto file = [](const std::optional<std::string>& path) { return path && *path != "-"; };
  for (std::size_t a = 0; a < std::size(roles); ++a)
    for (std::size_t b = a + 1; b < std::size(roles); ++b) {
      if (a == 0 && !roles[b].beside_the_lock) continue;
      const auto &first = *roles[a].path, &second = *roles[b].path;
      if (file(first) && file(second) &&
          (*first == *second || platform::same_file(*first, *second) ||
           platform::resolved(*first) == platform::resolved(*second))) {
        voice.error(*first + ": is both " + roles[a].name + " and " + roles[b].name);
        return false;
      }
    }
  return true;
}

// A trace goes into a regular file (one that holds something only as
// cli/overrides.h lets it). Told before any port is claimed or any file made.
bool trace_allowed(const Options& options, const Voice& voice) {
  struct stat st {};
  if (!options.trace || ::stat(options.trace->c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode)) {
    voice.error("cannot open the trace file: " + *options.trace + ": " + platform::kNotRegularFile);
    return false;
  }
  return true;
}

}  // namespace

Backend::~Backend() { platform::drop_lock_file(pager_lock_, pager_lock_path_); }

std::unique_ptr<Backend> Backend::open(const Options& options, const Voice& voice,
                                       const std::vector<std::string>& refused, const Options* named) {
  if (!files_distinct(named ? *named : options, voice) || !trace_allowed(options, voice)) return nullptr;
  for (const std::string& line : refused) voice.error(line);
  if (!refused.empty()) return nullptr;
  std::unique_ptr<Backend> b(new Backend);
  if (options.simulate) {
    if (!b->open_bench(options, voice)) return nullptr;
  } else {
    b->real_ = platform::open_backend({options, [&voice](const std::string& line) { voice.say(line); }});
    b->real_clock_ = std::make_unique<platform::RealClock>();
    b->ports_ = platform::Ports(&b->real_->ports());
    b->clock_ = b->real_clock_.get();
  }
  if (options.trace && !b->open_trace(options, voice)) return nullptr;
  return b;
}

std::unique_ptr<Backend> Backend::borrow(platform::PortIo& ports, platform::Clock& clock,
                                         platform::PortObserver* trace) {
  std::unique_ptr<Backend> b(new Backend);
  b->ports_ = platform::Ports(&ports);
  b->clock_ = &clock;
  b->trace_ = trace;
  return b;
}

namespace {

std::string ms_text(std::uint64_t ns) { return std::to_string((ns + 999'999) / 1'000'000); }

// A batch on pagers swapped too quickly to be seen would wait for ever: its
// IN is refused, naming the least, as this bench's timing gives it; one too
// short for the write and verify to end is said (its pagers may fail, taken
// out during their writes). Out for too short a time to be seen taken out,
// a pager that failed may read as the next one, so the batch would wait
// for ever: there, every pager must be written.
bool pager_swaps_allowed(const Options& options, const Voice& voice) {
  if (!options.batch || options.pager_in_ms == 0 || options.no_adapter) return true;
  bench::BenchConfig config = bench_config(options);
  config.pager_in_ns = config.pager_out_ns = 0;
  config.pager = true;
  bench::VirtualBench timing(config);
  const PagerTimes least = pager_times(timing, timing, options.adapter_at);
  const std::uint64_t in_ns = std::uint64_t{options.pager_in_ms} * 1'000'000;
  const std::uint64_t out_ns = std::uint64_t{options.pager_out_ms} * 1'000'000;
  const std::string in = "--pager-swaps: a pager in for " + std::to_string(options.pager_in_ms) + " ms ";
  // --from-pager: the bench's new pagers are erased, so none reads, none
  // is written, and each reads as the next.
  if (out_ns < least.taken_out_ns && options.from_pager) {
    voice.error("--pager-swaps: a pager out for " + std::to_string(options.pager_out_ms) +
                " ms, less than the batch needs to see it taken out (" + ms_text(least.taken_out_ns) +
                "), is told from the next only by what it reads, and with --from-pager none does (each new pager is "
                "erased), so the batch would wait for ever: OUT must be at least " +
                ms_text(least.taken_out_ns));
    return false;
  }
  if (out_ns < least.taken_out_ns && in_ns < least.swapped_written_ns) {
    voice.error(in + "and out for " + std::to_string(options.pager_out_ms) +
                " ms, less than the batch needs to see it taken out (" + ms_text(least.taken_out_ns) +
                "), may fail its write and then read as the next pager, and the batch would wait for ever: IN must "
                "be at least " +
                ms_text(least.swapped_written_ns) + " for every write and verify to end, or OUT at least " +
                ms_text(least.taken_out_ns));
    return false;
  }
  if (in_ns < least.seen_ns) {
    voice.error(in + "is never seen by the batch, which would wait for it for ever: IN must be at least " +
                ms_text(least.seen_ns) + " (" + ms_text(least.written_ns) +
                " for its write and verify to end before it is taken out)");
    return false;
  }
  if (in_ns < least.written_ns)
    voice.say(in + "is taken out before its write and verify end: IN " + ms_text(least.written_ns) + " lets them end");
  return true;
}

}  // namespace

bool Backend::open_bench(const Options& options, const Voice& voice) {
  if (!pager_swaps_allowed(options, voice)) return false;
  bench_ = std::make_unique<bench::VirtualBench>(bench_config(options));
  ports_ = platform::Ports(bench_.get());
  clock_ = bench_.get();
  if (options.real_speed) bench_->follow_real_time(true);
  // Someone watches the simulator: a batch's wait for the next pager takes
  // as long as on a real port, idle.
  bench_->sleep_in_delays(true);
  if (!options.pager_file) return true;
  // A link is followed once, here: its target is the file read, locked and
  // replaced, as editors write through links.
  std::error_code ignored;
  const std::string path = std::filesystem::weakly_canonical(*options.pager_file, ignored).string();
  // A file that cannot be a pager file is refused before its lock is made,
  // so that it leaves nothing behind; it is read again under the lock.
  if (const auto refused = platform::pager_file_refusal(path)) {
    voice.error(*refused);
    return false;
  }
  if (const auto shared = platform::shared_by_links(*options.pager_file)) {
    voice.error(*shared);
    return false;
  }
  std::string error;
  pager_lock_path_ = pager_lock_path(*options.pager_file);
  pager_lock_ = platform::take_lock_file(pager_lock_path_, *options.pager_file, &error);
  if (pager_lock_ < 0) {
    voice.error(error.rfind(pager_lock_path_, 0) == 0 ? "cannot lock the pager file: " + error : error);
    return false;
  }
  const platform::PagerLoadResult loaded = platform::load_pager_file(path, bench_->pager().words());
  if (loaded.outcome == platform::PagerLoad::kRefused) {
    voice.error(loaded.error);
    return false;
  }
  if (const auto unsaveable = platform::pager_file_writable(path)) {
    voice.error(*unsaveable);
    return false;
  }
  bench_->keep_pager_in(path, loaded.outcome == platform::PagerLoad::kMissing);
  return true;
}

bool Backend::open_trace(const Options& options, const Voice& voice) {
  const std::string& path = *options.trace;
  std::string error;
  // A file that holds something is judged again once it is open: one
  // written since the run's checks is kept as they would have kept it.
  if (vcd_trace(options))
    own_trace_ =
        platform::VcdTrace::open(path, &error, options.force ? std::nullopt : std::optional(kept_unless_forced(path)));
  else
    own_trace_ = platform::TraceFile::open(
        path, &error, options.trace_append ? std::nullopt : std::optional(kept_unless(path, kTraceAppendDoes)));
  if (!own_trace_) {
    voice.error("cannot open the trace file: " + error);
    return false;
  }
  trace_ = own_trace_.get();
  return true;
}

int Backend::finish(int status, const Voice& voice, int failed) {
  ports_.sync();
  if (own_trace_) {
    own_trace_->end(status == 0);
    own_trace_->flush();
    if (const auto error = own_trace_->error()) {
      voice.error("the trace was not written whole: " + *error);
      if (status == 0) status = failed;
    }
  }
  // A failure that ended the run has been told already (a command that
  // could not save says so before anything else).
  if (bench_ && bench_->save_error() && status == 0) {
    voice.error("the pager file was not saved: " + *bench_->save_error());
    status = failed;
  }
  return status;
}

std::vector<std::string> Backend::problems() const { return real_ ? real_->problems() : std::vector<std::string>{}; }

std::optional<platform::PortDiagnosis> Backend::general_problem() const {
  return real_ ? real_->general_problem() : std::nullopt;
}

void Backend::on_claim_wait(std::function<void(const std::string&)> hook) {
  if (real_) real_->on_claim_wait(std::move(hook));
}

std::vector<platform::PortReport> Backend::reports() const {
  if (real_) return real_->reports();
  std::vector<platform::PortReport> bench_ports;
  for (const std::uint16_t a : platform::kPortBases) {
    platform::PortReport& r = bench_ports.emplace_back();
    r.device = "bench:" + platform::hex_address(a);
    r.base = r.address = a;
    r.opened = r.claimed = true;
  }
  return bench_ports;
}

}  // namespace cli
