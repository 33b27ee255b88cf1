#include "platform/services.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/line_bus.h"

namespace platform {

namespace {
Services current;
Ports current_ports;

// The interfaces of ports that have none of their own.
PortClaims no_claims;
PortProblems no_problems;

// A front end redraws during long work only every so many port accesses,
// so a transfer costs no more than a counter per access.
constexpr unsigned kAccessesPerTick = 256;
unsigned accesses_since_tick = 0;

// The counter moves only while a front end is installed; the 256th access resets it and ticks.
void accessed() {
  if (current.frontend && ++accesses_since_tick >= kAccessesPerTick) {
    accesses_since_tick = 0;
    current.frontend->tick(*current.console);
  }
}
}  // namespace

Ports::Ports(PortIo* io) noexcept
    : io_(io),
      claims_(dynamic_cast<PortClaims*>(io)),
      problems_(dynamic_cast<PortProblems*>(io)),
      kept_(dynamic_cast<KeptData*>(io)),
      bus_(dynamic_cast<LineBus*>(io)) {
  if (!claims_) claims_ = &no_claims;
  if (!problems_) problems_ = &no_problems;
}

void Ports::sync() const {
  claims_->release();
  if (kept_) kept_->sync();
}

Services install(const Services& services) {
  Services previous = current;
  current = services;
  current_ports = Ports(services.ports);
  accesses_since_tick = 0;
  return previous;
}

const Services& installed() { return current; }

void clear_screen() { current.console->clear_screen(); }
void set_window(int left, int top, int right, int bottom) { current.console->set_window(left, top, right, bottom); }
void goto_xy(int col, int row) { current.console->move_cursor(col, row); }
void console_write(std::string_view text) { current.console->write(text); }
void console_put(int ch) { current.console->put(static_cast<std::uint8_t>(ch)); }
void clear_eol() { current.console->clear_to_eol(); }
void set_colour(int colour) { current.console->set_colour(colour); }

void formatted_write(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminating null: 255 characters fit in small, while 256 need the 257 bytes
  // of big.
  if (static_cast<std::size_t>(n) < sizeof small) {
    current.console->formatted(std::string_view(small, static_cast<std::size_t>(n)));
  } else {
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    current.console->formatted(std::string_view(big.data(), static_cast<std::size_t>(n)));
  }
  va_end(again);
}

std::optional<std::string> save_ports() {
  current_ports.sync();
  return current_ports.kept() ? current_ports.kept()->save_error() : std::nullopt;
}

void release_ports() { current_ports.claims().release(); }
void keep_to_adapter_port(std::uint16_t base) { current_ports.claims().keep_to_adapter_port(base); }
bool port_reached(std::uint16_t address) { return current_ports.claims().reaches(address); }
std::optional<std::string> take_port_problem() { return current_ports.take_problem(); }
std::optional<std::string> silent_adapter_text() { return current_ports.silent_adapter_text(); }
std::optional<std::string> named_ports_text() { return current_ports.named_ports_text(); }

namespace {
SaveErrorHook save_error_hook = nullptr;
}  // namespace

void on_save_error(SaveErrorHook hook) { save_error_hook = hook; }

int read_key() {
  current_ports.sync();
  if (current_ports.kept())
    if (const auto error = current_ports.kept()->save_error(); error && save_error_hook) save_error_hook(*error);
  if (current.observer) current.observer->flush();
  if (current.frontend) current.frontend->show(*current.console);
  return current.keyboard->read_code();
}

void secret_accesses(bool on) {
  if (current.observer) current.observer->secret(on);
}

std::optional<std::string> port_failure() { return current_ports.failure(); }
bool port_failure_reached_nothing() { return current_ports.failure_reached_nothing(); }
LineBus& line_bus(LineBus& registers) {
  LineBus* own = current_ports.bus();
  return own ? *own : registers;
}

void tick_frontend() {
  if (current.frontend) current.frontend->tick(*current.console);
}

void discard_typed_keys() { current.keyboard->discard_typed(); }

std::uint8_t in_byte(std::uint16_t address) {
  const std::uint8_t v = current.ports->in(address);
  if (current.observer) current.observer->access('R', 8, address, v);
  accessed();
  return v;
}

// Recorded before it is sent, so a write that the backend drops or fails is still on record; a
// read is recorded afterwards, once its value is known.
void out_byte(std::uint16_t address, std::uint8_t value) {
  if (current.observer) current.observer->access('W', 8, address, value);
  current.ports->out(address, value);
  accessed();
}

// Two byte reads, low first, make one 16-bit record and count once towards the tick: 0x34 then
// 0x12 gives 0x1234.
std::uint16_t in_word(std::uint16_t address) {
  const std::uint8_t lo = current.ports->in(address);
  const std::uint8_t hi = current.ports->in(static_cast<std::uint16_t>(address + 1));
  const auto v = static_cast<std::uint16_t>(lo | (hi << 8));
  if (current.observer) current.observer->access('R', 16, address, v);
  accessed();
  return v;
}

void out_word(std::uint16_t address, std::uint16_t value) {
  if (current.observer) current.observer->access('W', 16, address, value);
  current.ports->out(address, static_cast<std::uint8_t>(value & 0xFF));
  current.ports->out(static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(value >> 8));
  accessed();
}

void delay_ms(unsigned ms) { current.clock->delay_ms(ms); }
void hold_ns(std::uint32_t ns) { current.clock->hold_ns(ns); }
std::uint64_t now_ns() { return current.clock->now_ns(); }

// The throw unwinds the stack, so destructors between here and the catch still run.
void program_end(int status) { throw ProgramEnd{status}; }

}  // namespace platform
