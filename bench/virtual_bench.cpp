#include "bench/virtual_bench.h"

#include "adapters/pager_file.h"
#include "bench/adapter.h"
#include "platform/files.h"

namespace bench {

VirtualBench::VirtualBench(const BenchConfig& config) : config_(config), eeprom_(new_pager()) {
  for (const BenchPort& p : config_.ports) ports_.push_back(Port{p});
  // Pointers into ports_ are taken only after the vector is full, since growing it could move the
  // elements.
  for (Port& p : ports_)
    if (p.setup.base == config_.pager_at && p.setup.adapter) pager_port_ = &p;
}

Eeprom93C66 VirtualBench::new_pager() const {
  Eeprom93C66 pager;
  if (config_.new_pager_words) pager.words() = *config_.new_pager_words;
  pager.set_write_cycle_ns(config_.write_cycle_ns);
  return pager;
}

VirtualBench::Port* VirtualBench::port_at(std::uint16_t address, int* offset) {
  for (Port& p : ports_) {
    if (address >= p.setup.base && address <= p.setup.base + platform::kControlOffset) {
      *offset = address - p.setup.base;
      return &p;
    }
  }
  return nullptr;
}

const VirtualBench::Port* VirtualBench::find(std::uint16_t base) const {
  for (const Port& p : ports_)
    if (p.setup.base == base) return &p;
  return nullptr;
}

// `p` must be an element of ports_ itself, as the pager's port is recognized by its address.
std::uint8_t VirtualBench::status_of(const Port& p) {
  if (!p.setup.adapter) return p.setup.idle_status;
  return adapter_status(p.data, (&p == pager_port_ && config_.pager && pager_in()) ? eeprom_.data_out(now_ns_) : true);
}

// Ties the present bench time to the present real time; advance() compares what has passed on each
// since then.
void VirtualBench::follow_real_time(bool on) {
  real_time_ = on;
  real_start_ns_ = real_clock_->now_ns();
  bench_start_ns_ = now_ns_;
  reanchor_ = false;
}

bool VirtualBench::pager_in() const {
  // The first test keeps the unsigned subtraction from wrapping; a length of 0 never matches.
  if (now_ns_ >= config_.contact_lost_at_ns && now_ns_ - config_.contact_lost_at_ns < config_.contact_lost_ns)
    return false;
  const std::uint64_t cycle = config_.pager_in_ns + config_.pager_out_ns;
  // With 5 in and 2 out, time 12 gives 12 % 7 = 5, so the pager is out; at 14 the next one is in.
  return cycle == 0 || now_ns_ % cycle < config_.pager_in_ns;
}

// At the end of each cycle the pager that was taken out is kept (the
// earliest of those kept making room), and a new one goes in.
void VirtualBench::change_pagers() {
  const std::uint64_t cycle = config_.pager_in_ns + config_.pager_out_ns;
  if (cycle == 0 || now_ns_ / cycle == pager_cycle_) return;
  pager_cycle_ = now_ns_ / cycle;
  if (taken_out_.size() == kKeptPagers) taken_out_.erase(taken_out_.begin());
  taken_out_.push_back(eeprom_.words());
  ++taken_out_count_;
  eeprom_ = new_pager();
}

void VirtualBench::advance(std::uint64_t ns) {
  if (real_time_ && reanchor_) {
    // The first access after an idle stretch: pace from here.
    real_start_ns_ = real_clock_->now_ns();
    bench_start_ns_ = now_ns_;
    reanchor_ = false;
  }
  now_ns_ += ns;
  change_pagers();
  if (!real_time_) return;
  // Spins until real time has caught up. If the bench went from 5000 to 8000 since the anchor,
  // 3000 ns must have passed; if more has, it returns at once.
  while (real_clock_->now_ns() - real_start_ns_ < now_ns_ - bench_start_ns_) {
  }
}

void VirtualBench::delay_ms(unsigned ms) {
  // Widened before multiplying: 5000 ms is 5,000,000,000 ns, too much for 32 bits.
  const std::uint64_t ns = static_cast<std::uint64_t>(ms) * 1'000'000;
  if (!real_time_ && !sleep_in_delays_) return advance(ns);
  // Asleep on the real clock; the pacing of real speed is not spun for it,
  // as real time has passed at least as far as the bench's.
  real_clock_->delay_ms(ms);
  now_ns_ += ns;
  change_pagers();
}

std::uint8_t VirtualBench::in(std::uint16_t address) {
  accessed_ = true;
  advance(config_.access_ns);
  if (address == kPicMask) return pic_mask_;
  int offset = 0;
  Port* p = port_at(address, &offset);
  if (!p) return 0xFF;
  if (port_gone(p)) return config_.port_lost->reads;
  switch (offset) {
    case platform::kDataOffset: return p->data;
    case platform::kStatusOffset: return status_of(*p);
    default: return p->control;
  }
}

void VirtualBench::out(std::uint16_t address, std::uint8_t value) {
  accessed_ = true;
  advance(config_.access_ns);
  if (address == kPicMask) {
    pic_mask_ = value;
    return;
  }
  int offset = 0;
  Port* p = port_at(address, &offset);
  if (!p || port_gone(p)) return;
  if (offset == platform::kStatusOffset) return;  // the status register is read-only
  if (offset == platform::kControlOffset) {
    p->control = value;
    return;
  }
  if (recording_) writes_.push_back(DataWrite{now_ns_, p->setup.base, p->data, value});
  p->data = value;
  if (p == pager_port_ && config_.pager && pager_in()) {
    drive_chip(eeprom_, value, now_ns_);
    if (eeprom_.take_changed()) save_pending_ = true;
  }
}

// Counts as well as asks, so it must be called exactly once per access. With after_accesses at 10,
// the tenth access is still answered and the eleventh is not.
bool VirtualBench::port_gone(const Port* p) {
  if (!config_.port_lost || p != pager_port_) return false;
  return ++pager_port_accesses_ > config_.port_lost->after_accesses;
}

void VirtualBench::sync() {
  reanchor_ = true;  // the program is about to wait for a key
  if (!pager_file_ || !(save_pending_ || (create_pending_ && accessed_))) return;
  // The file holds the password word: a new one is the user's alone.
  save_error_ = platform::save_pager_file(*pager_file_, eeprom_.words(), true, platform::kPrivateFileMode);
  if (!save_error_) save_pending_ = create_pending_ = false;
}

// Looks at the register without an access: the clock does not move and port_gone() counts nothing.
std::optional<std::uint8_t> VirtualBench::data_register(std::uint16_t base) const {
  const Port* p = find(base);
  if (!p) return std::nullopt;
  return p->data;
}

std::optional<std::uint8_t> VirtualBench::control_register(std::uint16_t base) const {
  const Port* p = find(base);
  if (!p) return std::nullopt;
  return p->control;
}

}  // namespace bench
