#include "trace/vcd_trace.h"

#include <cerrno>
#include <cstring>

#include "adapters/adapter_lines.h"
#include "adapters/port_addresses.h"
#include "trace/trace_output.h"

namespace platform {

namespace {

struct Line {
  const char* name;
  char id;
  std::uint8_t data_bit;  // the data register bit; 0 for DO
};
constexpr Line kLines[] = {{"CS", '!', kDataCs},    {"SK", '"', kDataSk},   {"DI", '#', kDataDi},
                           {"DO", '$', 0},          {"EN4", '%', kDataEn4}, {"EN5", '&', kDataEn5},
                           {"EN6", '\'', kDataEn6}, {"EN7", '(', kDataEn7}};
constexpr char kElidedId = ')';  // the ELIDED line: 1 while DI and DO are held
constexpr int kDi = 2;
constexpr int kDo = 3;

}  // namespace

std::unique_ptr<VcdTrace> VcdTrace::open(const std::string& path, std::string* error,
                                         const std::optional<std::string>& kept) {
  auto out = TraceOutput::open(path, TraceOutput::Kind::kReplaced, kept, error);
  return out ? std::unique_ptr<VcdTrace>(new VcdTrace(std::move(out))) : nullptr;
}

void VcdTrace::end(bool keep) {
  if (keep) begin();
  out_->discard();
}

void VcdTrace::begin() {
  if (!out_->begin()) return;
  std::fprintf(file_, "$version km7704 %s $end\n$timescale 1 ns $end\n$scope module adapter $end\n", KM7704_VERSION);
  for (const Line& l : kLines) std::fprintf(file_, "$var wire 1 %c %s $end\n", l.id, l.name);
  std::fprintf(file_, "$var wire 1 %c ELIDED $end\n", kElidedId);
  std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  levels_ = 1u << kDo;  // DO is high where nothing drives it
  for (int n = 0; n < 8; ++n) std::fprintf(file_, "%d%c\n", (levels_ >> n) & 1, kLines[n].id);
  std::fprintf(file_, "0%c\n", kElidedId);
  std::fprintf(file_, "$end\n");
}

VcdTrace::~VcdTrace() = default;

void VcdTrace::write_time(std::uint64_t t_ns) {
  if (time_written_ && t_ns <= written_ns_) return;  // the same instant: one time mark
  std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(t_ns));
  written_ns_ = t_ns;
  time_written_ = true;
}

void VcdTrace::change(int line, bool level, std::uint64_t t_ns) {
  if (((levels_ >> line) & 1) == level) return;
  write_time(t_ns);
  levels_ = static_cast<std::uint8_t>(levels_ ^ (1u << line));
  std::fprintf(file_, "%d%c\n", level ? 1 : 0, kLines[line].id);
}

void VcdTrace::secret(bool on) {
  if (on == secret_) return;
  begin();
  secret_ = on;
  const std::uint64_t now = installed().clock ? installed().clock->now_ns() : 0;
  write_time(started_ ? now - start_ns_ : 0);
  std::fprintf(file_, "%d%c\n", on ? 1 : 0, kElidedId);
}

void VcdTrace::apply(const Event& e) {
  if (secret_ && e.status) return;
  if (e.status) {
    // The chip moves DO on the rising edge of SK; the program reads it after
    // the falling edge. A change read straight after a falling edge is
    // written at that edge, where a decoder samples DO.
    const bool after_fall = last_was_sk_fall_ && ((levels_ >> kDo) & 1) != ((e.value & kStatusDo) != 0);
    change(kDo, e.value & kStatusDo, after_fall ? written_ns_ : e.t_ns);
    last_was_sk_fall_ = false;
    return;
  }
  const bool sk_was_high = (levels_ >> 1) & 1;
  last_was_sk_fall_ = sk_was_high && !(e.value & kLines[1].data_bit);
  for (int n = 0; n < 8; ++n)
    if (n != kDo && !(secret_ && n == kDi)) change(n, e.value & kLines[n].data_bit, e.t_ns);
}

void VcdTrace::access(char kind, int width, std::uint16_t address, std::uint16_t value) {
  const bool data_write = kind == 'W' && is_port_base(address);
  const auto base = static_cast<std::uint16_t>(data_write ? address : address - kStatusOffset);
  const bool status_read = kind == 'R' && width == 8 && is_port_base(base);
  if (!data_write && !status_read) return;
  begin();
  const std::uint64_t now = installed().clock ? installed().clock->now_ns() : 0;
  if (!started_) {
    started_ = true;
    start_ns_ = now;
  }
  const Event e{now - start_ns_, base, status_read, static_cast<std::uint8_t>(value & 0xFF)};
  if (adapter_base_ != 0) {
    if (e.base == adapter_base_) apply(e);
    return;
  }
  before_.push_back(e);
  // The adapter's port is the one that clocks SK with CS high.
  const std::uint8_t clocking = kLines[0].data_bit | kLines[1].data_bit;
  if (data_write && (e.value & clocking) == clocking) {
    adapter_base_ = e.base;
    for (const Event& b : before_)
      if (b.base == adapter_base_) apply(b);
    before_.clear();
  }
}

void VcdTrace::flush() {
  if (std::fflush(file_) != 0) out_->fail(errno);
}

}  // namespace platform
