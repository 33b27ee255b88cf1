// The services the program calls: text console, raw key read, port I/O,
// delay and time, and program end. Each stands on a small interface, so the
// same program code runs on the terminal, on the virtual bench and in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform {

class LineBus;

// Byte access to I/O addresses: the registers alone. 16-bit accesses are
// made of two byte accesses by the service layer (low byte at the address,
// high at + 1).
class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual std::uint8_t in(std::uint16_t address) = 0;
  virtual void out(std::uint16_t address, std::uint8_t value) = 0;
};

// What a back end holds of the system while its registers are used (ports
// or lines it claimed), which of them the program may reach, and whether
// they failed. Ports that claim nothing and never fail need none of it:
// the defaults are theirs.
class PortClaims {
 public:
  virtual ~PortClaims() = default;
  // Gives back every port the backend claimed, so that the printer driver
  // and other programs may use them; the next access claims again.
  virtual void release() {}
  // Once the adapter is found at `base`: the other ports belong to their
  // own drivers (a printer), so the program's accesses to them go nowhere
  // and never claim them.
  virtual void keep_to_adapter_port(std::uint16_t /*base*/) {}
  // Whether a port the program may use is reached at `address`.
  virtual bool reaches(std::uint16_t /*address*/) const { return true; }
  // Set once a register access has failed (the port or its driver went
  // away): names the port and the reason. Every access after it is void.
  virtual std::optional<std::string> failure() const { return std::nullopt; }
  // Whether that failure says the transfer it ended sent the device nothing
  // at all (its problem row's reached_nothing).
  virtual bool failure_reached_nothing() const { return false; }
};

// What a back end tells of its ports that cannot be used, in the words its
// own problems table gives (adapters/backends.h).
class PortProblems {
 public:
  virtual ~PortProblems() = default;
  // A port that cannot be used and was not told yet, now told: the line
  // naming it and why.
  virtual std::optional<std::string> take_problem() { return std::nullopt; }
  // Where the adapter was looked for and did not answer, when not on the
  // parallel ports: the device and the lines of its presence loop.
  virtual std::optional<std::string> silent_adapter_text() const { return std::nullopt; }
  // Where the adapter was looked for on the parallel ports, when those are
  // the ports the user named ("/dev/parport0 (reached at 0x378)"); nullopt: at
  // every port base the program looks at.
  virtual std::optional<std::string> named_ports_text() const { return std::nullopt; }
};

// What ports keep besides registers (the virtual bench's pager file),
// brought to the disk before every key read and at program end.
class KeptData {
 public:
  virtual ~KeptData() = default;
  virtual void sync() = 0;
  // Set while what is kept could not be saved by the last sync(): the reason.
  virtual std::optional<std::string> save_error() const = 0;
};

// A back end's ports whole: their registers and each interface beside them
// that they have, found once, where the ports are installed (those they do
// not have claim nothing, never fail, tell nothing and keep nothing). So is
// their bus of the EEPROM's lines (platform/line_bus.h), where they move
// the lines faster than register accesses do; without one, the link drives
// the lines through the registers.
class Ports {
 public:
  explicit Ports(PortIo* io = nullptr) noexcept;
  PortIo& io() const { return *io_; }
  PortClaims& claims() const { return *claims_; }
  PortProblems& problems() const { return *problems_; }
  KeptData* kept() const { return kept_; }
  LineBus* bus() const { return bus_; }

  std::uint8_t in(std::uint16_t address) const { return io_->in(address); }
  std::optional<std::string> failure() const { return claims_->failure(); }
  bool failure_reached_nothing() const { return claims_->failure_reached_nothing(); }
  std::optional<std::string> take_problem() const { return problems_->take_problem(); }
  std::optional<std::string> silent_adapter_text() const { return problems_->silent_adapter_text(); }
  std::optional<std::string> named_ports_text() const { return problems_->named_ports_text(); }
  // Before a key read and at program end: every claim given back, and what
  // is kept on the disk.
  void sync() const;

 private:
  PortIo* io_;
  PortClaims* claims_;
  PortProblems* problems_;
  KeptData* kept_;
  LineBus* bus_;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual int read_code() = 0;  // one code of the raw key read
  // Drops every key typed so far and not yet read.
  virtual void discard_typed() {}
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t now_ns() = 0;  // monotonic
  virtual void delay_ms(unsigned ms) = 0;
  virtual void hold_ns(std::uint32_t ns) = 0;  // a busy wait of at least ns
};

// Mirrors the console model somewhere a person can see it.
class Frontend {
 public:
  virtual ~Frontend() = default;
  virtual void show(const Console& console) = 0;  // before a key read
  virtual void tick(const Console& console) = 0;  // during long work; draws now and then
  virtual void clear() {}                         // before a line of text is printed below it
};

// Receives every port access, as the program made it.
class PortObserver {
 public:
  virtual ~PortObserver() = default;
  virtual void access(char kind, int width, std::uint16_t address, std::uint16_t value) = 0;
  virtual void flush() {}
  // Between secret(true) and secret(false) the accesses carry a secret (the
  // pager password word): a record of them must not keep what they carry.
  virtual void secret(bool) {}
  // Why the record could not be kept (a write that failed), if it could not.
  virtual std::optional<std::string> error() const { return std::nullopt; }
};

struct Services {
  Console* console = nullptr;
  Keyboard* keyboard = nullptr;
  PortIo* ports = nullptr;
  Clock* clock = nullptr;
  Frontend* frontend = nullptr;      // optional
  PortObserver* observer = nullptr;  // optional
};

// Installs the services the free functions below use; returns the previous set.
Services install(const Services& services);
const Services& installed();

// How the program ends: thrown by program_end() and caught where the run
// was started, after which the platform is taken down in order.
struct ProgramEnd {
  int status;
};

// --- Console write service -------------------------------------------------
void clear_screen();
void set_window(int left, int top, int right, int bottom);
void goto_xy(int col, int row);
void console_write(std::string_view text);
void console_put(int ch);
void clear_eol();
void set_colour(int colour);

// --- Formatted write service -----------------------------------------------
void formatted_write(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Keyboard --------------------------------------------------------------
// Reads a key, once what the ports keep is on the disk, the record of the
// accesses flushed and the front end showing the screen.
int read_key();
// Called by read_key(), before the key is read, with the reason whenever
// what the ports keep could not be saved: the program shows it at once and
// at every key read while it goes on failing. nullptr: nothing is shown.
using SaveErrorHook = void (*)(const std::string& reason);
void on_save_error(SaveErrorHook hook);
// Forgets the keys typed while the program was busy, so that the next
// read_key() waits for a key pressed from now on.
void discard_typed_keys();

// --- Port I/O ----------------------------------------------------------------
std::uint8_t in_byte(std::uint16_t address);
void out_byte(std::uint16_t address, std::uint8_t value);
std::uint16_t in_word(std::uint16_t address);
// Brings what the ports keep to the disk now; the reason if it failed.
std::optional<std::string> save_ports();
// Gives back every port claimed: between the phases of a transfer and
// while the program waits.
void release_ports();
// The adapter was found at `base`: PortClaims::keep_to_adapter_port.
void keep_to_adapter_port(std::uint16_t base);
// Whether a port the program may use is reached at `address`.
bool port_reached(std::uint16_t address);
// A port that cannot be used, not told yet: the line naming it and why.
std::optional<std::string> take_port_problem();
// PortProblems::silent_adapter_text.
std::optional<std::string> silent_adapter_text();
// PortProblems::named_ports_text.
std::optional<std::string> named_ports_text();

// Marks the accesses that carry a secret, for whoever records them.
void secret_accesses(bool on);
// The failure of the ports, if a register access has failed.
std::optional<std::string> port_failure();
// Whether that failure sent nothing of the transfer it ended to the device
// (PortClaims::failure_reached_nothing).
bool port_failure_reached_nothing();
// The ports' own bus of the EEPROM's lines where they offer one, else
// `registers` (the bus over their registers).
LineBus& line_bus(LineBus& registers);
// Lets the front end draw during long work that makes no port accesses
// (a transfer through a bus of the ports' own).
void tick_frontend();
void out_word(std::uint16_t address, std::uint16_t value);

// --- Delay, time, program end --------------------------------------------------
void delay_ms(unsigned ms);
void hold_ns(std::uint32_t ns);
std::uint64_t now_ns();
[[noreturn]] void program_end(int status);

}  // namespace platform
