// A stand-in for libftdi1, preloaded under the unmodified program
// (LD_PRELOAD), so that the FTDI path runs end to end on a machine without
// an FTDI adapter. It defines every function libftdi1 1.5 exports: those
// the FTDI back end uses behave as libftdi1's src/ftdi.c does (return codes
// and error strings included), the rest abort with the name of the missing
// one. The libusb device calls that a listing may make on a found device
// (bus number, address, descriptor, references) are answered for the
// stand-in's devices and passed on for any other.
//
// Behind each device: an FTDI chip with its pins. MPSSE as FTDI's AN_108
// defines it (FT232H, FT2232H), synchronous and asynchronous bit-bang (all
// three types); the programming adapter's wires on chosen pins, with the
// pager's 93C66 (the virtual bench's chip model) behind them.
//
// Time is modeled, not real: the 93C66 model runs on the device's clock,
// which only the device's work moves, and the host has a clock of its own,
// moved by its USB transfers. A write costs the host no USB time; the
// device does its commands from the later of the two clocks on. A bulk IN
// is first served a round trip (kRoundTrip of the type: a USB microframe
// or frame) after the host asks; the device sends a full packet as soon as
// it holds one, and a short one, which ends the transfer, once MPSSE's 0x87
// asked for what it holds or when its latency timer, running from the last
// packet it sent, runs out (FTDI's AN232B-04): then with whatever it holds,
// maybe only its status bytes; libftdi's read loops over such transfers
// until it has its bytes or one brings none. A control transfer costs the
// host a round trip. On the device: each MPSSE command byte (an opcode or
// a parameter) takes one cycle of the 60 MHz master clock, kCommandByteNs;
// a clocked bit takes two half periods of SK (three with three-phase
// clocking), half = (1 + divisor) / base rounded up to the nanosecond,
// base 12 MHz with divide-by-5 (the default) or 60 MHz without; bit-bang
// moves one byte per 1 / (kBitbangClockPerBaud x the baud rate the chip
// holds), where the chip holds 3 MHz over the divisor nearest to 4 x what
// ftdi_set_baudrate was given in a bit-bang mode (libftdi multiplies it),
// and 9600 from the open. Answers made while the transmit buffer is full
// count as violations.
//
// Configuration, from the environment:
//   KM7704_FTDI_DEVICES  devices separated by ';', each "N:option,...":
//                        type=232h|2232h|232r (default 232h), vid=V,
//                        pid=P (default 0x0403 and the type's), serial=TEXT
//                        (default FTEMU<N>), bus=B, dev=D (default 1 and
//                        N + 2), adapter (the programming adapter is on
//                        interface A), nopager (the adapter without a
//                        pager), cs=,sk=,di=,do=,loopout=,loopin= (the
//                        adapter's wires: ADBUS0-7 are 0-7, ACBUS0-7 8-15;
//                        default sk=0 di=1 do=2 cs=3, no loop), busy (the
//                        interface is claimed elsewhere), openfail (the
//                        device cannot be opened), unplugafter=N (after N
//                        bulk transfers the device is gone),
//                        signalafter=N (the program gets a signal, SIGINT
//                        or signal=NUMBER, at its Nth bulk transfer),
//                        nosequential
//                        (the chip does not go on to the next word on a
//                        READ: after the 16 data bits DO is high),
//                        nosequential=N (it goes on for N words, then DO is
//                        high), dolow,
//                        dohigh (the DO wire stuck), unplugfile=PATH (the
//                        device is gone once PATH exists), bitbangfactor=N
//                        (bit-bang bytes a second per baud, default 32),
//                        sio=PATH (the kernel's serial driver, ftdi_sio,
//                        is bound to interface A while PATH, its tty
//                        node, exists: an open that detaches the driver
//                        removes PATH, and one opened to have it attached
//                        again at its close puts PATH back then, as
//                        libusb does; an open that must not detach it
//                        fails to claim the interface)
//   KM7704_FTDI_PAGER    the pager's 256 words in the pager-file format:
//                        read at the first open of the pager's device,
//                        written at each close
//   KM7704_FTDI_LINES    the chip's record of the line changes no instruction
//                        makes, a line at each close (tests/standins/standin.h)
//   KM7704_FTDI_WRITE_CYCLE_US  the pager's write cycle (default: the bench chip's, bench::kWriteCycleNs)
//   KM7704_FTDI_STATS    a file that gets a line at each close of a device
//                        (ftdi_usb_close, or ftdi_deinit/ftdi_free of an
//                        open one): "roundtrips N bytes_out N bytes_in N
//                        modeled_us M violations V latency_ms L ..." for that
//                        session; V counts the 93C66's timing violations
//                        and the samples a sync bit-bang write lost by
//                        overfilling the device's FIFO (those read back
//                        with every bit wrong), L the latency timer;
//                        then "busy_instructions B bitbang_byte_ns T
//                        controls C latency_waits W most_trips_a_write M":
//                        B the start bits the 93C66 got while a write cycle
//                        ran (instructions it ignored), T how long the
//                        session's last bit-bang byte held the pins (0:
//                        none), C the control transfers, W the bulk INs the
//                        latency timer ended, M the most bulk INs from a
//                        WRITE to the next instruction (its ready polls)
#define _FTDI_DISABLE_DEPRECATED
#include <dlfcn.h>
#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/adapter_lines.h"
#include "adapters/pager_file.h"
#include "bench/eeprom_93c66.h"
#include "tests/standins/standin.h"

namespace {

// One kind of FTDI chip as the stand-in models it.
struct ChipType {
  const char* name;  // as KM7704_FTDI_DEVICES names it
  int pid;
  int bcd_device;  // what libftdi's open guesses the type from
  ftdi_chip_type type;
  const char* product;  // the product string of an unprogrammed EEPROM
  int interfaces;
  bool mpsse;
  std::uint64_t round_trip_ns;
  unsigned packet_size;  // bulk packet; two bytes of each are modem status
  std::size_t fifo;      // the transmit buffer the answers (MPSSE's, sync bit-bang's samples) wait in
  int max_baud;
};

constexpr ChipType kTypes[] = {
    {"232h", 0x6014, 0x900, TYPE_232H, "Single RS232-HS", 1, true, 125'000, 512, 1024, 12'000'000},
    {"2232h", 0x6010, 0x700, TYPE_2232H, "Dual RS232-HS", 2, true, 125'000, 512, 4096, 12'000'000},
    {"232r", 0x6001, 0x600, TYPE_R, "FT232R USB UART", 1, false, 1'000'000, 64, 256, 3'000'000},
};

constexpr int kFtdiVid = 0x0403;
constexpr const char* kManufacturer = "FTDI";
constexpr std::uint64_t kCommandByteNs = 17;        // one cycle of the 60 MHz master clock
constexpr std::uint64_t kMpsseBaseHz = 60'000'000;  // the MPSSE master clock
constexpr std::uint64_t kDivideBy5 = 5;             // 0x8B, the default
constexpr int kDefaultLatencyMs = 16;               // the chip's latency timer after power-up
constexpr int kOpenBaud = 9600;                     // libftdi's open sets it
// The bytes a bit-bang second at a baud rate the chip holds: FTDI documents
// 16 x the baud rate; users' measurements on FT232R boards give from 4 to
// 32 times (doc/adapters.md has the sources). The stand-in's FT232R takes
// the fastest, so that a rate chosen too high shows as timing violations;
// bitbangfactor=N models a chip of another factor.
constexpr int kBitbangClockPerBaud = 32;
constexpr std::uint64_t kNever = UINT64_MAX;
constexpr int kLibftdiBitbangFactor = 4;                // libftdi multiplies a bit-bang baud rate by 4
constexpr std::uint64_t kWaitStepNs = 1000;             // how often a wait on GPIOL1 looks at the pin
constexpr std::uint64_t kWaitLimitNs = 10'000'000'000;  // a wait that never ends hangs the MPSSE
constexpr int kGpioL1 = 5;                              // ADBUS5, the pin 0x88/0x89/0x94/0x95 wait on
constexpr int kTck = platform::kMpsseTck, kTdi = platform::kMpsseTdi, kTdo = platform::kMpsseTdo,
              kTms = platform::kMpsseTms;  // the MPSSE's pins on ADBUS
constexpr std::uint8_t kBadCommand = 0xFA;
constexpr int kReadHeaderEdges = 10;  // opcode and address after the start bit
constexpr int kWordBits = 16;

// libftdi1's error strings, as src/ftdi.c sets them.
constexpr const char* kAllFine = "all fine";
constexpr const char* kNotFound = "device not found";
constexpr const char* kUsbOpenFailed = "usb_open() failed";        // ftdi_usb_open_desc_index
constexpr const char* kLibusbOpenFailed = "libusb_open() failed";  // ftdi_usb_open_dev, get_strings
constexpr const char* kClaimFailed = "unable to claim usb device. Make sure the default FTDI driver is not in use";
constexpr const char* kIllegalDescription = "illegal description format";
constexpr const char* kUnavailable = "USB device unavailable";
constexpr const char* kContextInvalid = "ftdi context invalid";
constexpr const char* kWriteFailed = "usb bulk write failed";
constexpr const char* kReadFailed = "usb bulk read failed";

struct Wiring {
  int cs = 3, sk = 0, di = 1, dout = 2;
  std::optional<int> loop_out, loop_in;
};

enum class Mode { kUart, kBitbang, kMpsse, kSyncBitbang };

// An interface's pins as the chip holds them between sessions: libftdi's
// ftdi_usb_close releases the USB interface and closes the handle without
// a request to the chip, and its open's reset (SIO_RESET_SIO) clears the
// buffers, so the mode, the directions and the output levels stay as the
// last session left them until a mode change moves them. A chip just
// plugged in is a UART: every pin high (TXD, RTS and DTR idle high, the
// inputs pulled up), as pin_level() reads a pin nothing drives.
struct PinState {
  Mode mode = Mode::kUart;
  std::uint16_t direction = 0;
  std::uint16_t outputs = 0;
  std::uint16_t open_drain = 0;
};

struct Device {
  int number = 0;
  const ChipType* type = &kTypes[0];
  int vid = kFtdiVid;
  int pid = -1;
  std::string serial;
  int bus = 1;
  int address = 0;
  bool adapter = false;
  bool pager = true;
  bool busy = false;
  bool openfail = false;
  int sequential_words = 0;  // words a READ gives before DO stays high; 0: all of them
  int bitbang_factor = kBitbangClockPerBaud;
  std::optional<long> unplug_after;
  std::string unplug_file;  // once this file exists the device is gone
  std::string sio_file;     // ftdi_sio is bound to interface A while this file exists
  std::optional<long> signal_after;
  int signal = SIGINT;
  long transfers = 0;
  bool gone = false;
  Wiring wires;
  bool claimed[4] = {};
  PinState pins[4];
  int refs = 0;
};

// One open interface of a device: the chip's engine and this session's
// counters.
struct Session {
  Device* device;
  int interface;
  bool reattach_sio = false;  // ftdi_sio is bound again at the close
  Mode mode = Mode::kUart;
  std::uint16_t direction = 0;   // 1: output
  std::uint16_t outputs = 0;     // the levels the outputs drive
  std::uint16_t open_drain = 0;  // 0x9E: these drive only a 0
  int programmed_baud = kOpenBaud;
  int latency_ms = kDefaultLatencyMs;
  // MPSSE.
  unsigned divisor = 0;
  bool divide_by_5 = true;
  bool three_phase = false;
  bool loopback = false;
  bool hung = false;                  // a wait on GPIOL1 that never ended
  std::vector<std::uint8_t> pending;  // an incomplete command
  // The answer bytes the device holds for the host, each with the device
  // time it was made at and the time a 0x87 (send immediate) after it ran
  // (kNever: none yet).
  std::deque<std::uint8_t> answer;
  std::deque<std::uint64_t> answer_at;
  std::deque<std::uint64_t> flushed_at;
  std::uint64_t last_packet_ns = 0;      // when the device last sent a packet (its latency timer runs from there)
  std::deque<std::uint8_t> read_buffer;  // libftdi's: what a transfer brought beyond what its read asked for
  // Counters.
  long round_trips = 0;    // bulk IN transfers and pin reads
  long controls = 0;       // control transfers
  long latency_waits = 0;  // bulk IN transfers that ended only when the latency timer ran out
  int overflows = 0;       // answer bytes made while the transmit buffer was full
  long bytes_out = 0;
  long bytes_in = 0;
  std::uint64_t start_ns = 0;
  int violations_at_start = 0;
  int busy_instructions_at_start = 0;
  int unused_early_samples = 0;  // early DO samples of bit-bang bytes nobody asked for
  int lost_samples = 0;
  std::uint64_t last_bitbang_byte_ns = 0;  // how long the last bit-bang byte held the pins
};

// The adapter's chip as the decoder beside it sees the instruction, for
// the chip that does not go on to the next word.
struct ReadTracker {
  bool cs = false, sk = false;
  bool started = false;
  int edges = 0;
  unsigned opcode = 0;
  bool past_words(int words) const { return started && opcode == 0b10 && edges > kReadHeaderEdges + words * kWordBits; }
};

struct Emulator {
  std::vector<std::unique_ptr<Device>> devices;
  std::map<ftdi_context*, std::unique_ptr<Session>> sessions;
  std::vector<libusb_device_handle*> plain_handles;  // libusb_open's, on stand-in devices
  testing_support::StandinPager pager;
  bench::Eeprom93C66& chip = pager.chip;
  Device* pager_device = nullptr;
  std::string stats_file;
  std::uint64_t now_ns = 1'000'000'000;   // the device's clock, which the 93C66 runs on
  std::uint64_t host_ns = 1'000'000'000;  // the host's: where its next USB transfer begins
  ReadTracker tracker;
  // The round trips of the chip's session at the last WRITE's opcode (-1:
  // none open), and the most a WRITE took until the next instruction.
  long write_began_at = -1;
  long most_trips_a_write = 0;

  Emulator() {
    for (const testing_support::StandinEntry& entry : testing_support::standin_entries("KM7704_FTDI_DEVICES")) {
      auto d = std::make_unique<Device>();
      d->number = entry.number;
      for (const std::string& o : entry.options) {
        const auto number = [&o](std::size_t skip) {
          return static_cast<int>(std::strtol(o.c_str() + skip, nullptr, 0));
        };
        if (o.rfind("type=", 0) == 0)
          for (const ChipType& t : kTypes)
            if (o.substr(5) == t.name) d->type = &t;
        if (o.rfind("vid=", 0) == 0) d->vid = number(4);
        if (o.rfind("pid=", 0) == 0) d->pid = number(4);
        if (o.rfind("serial=", 0) == 0) d->serial = o.substr(7);
        if (o.rfind("bus=", 0) == 0) d->bus = number(4);
        if (o.rfind("dev=", 0) == 0) d->address = number(4);
        if (o == "adapter") d->adapter = true;
        if (o == "nopager") d->pager = false;
        if (o.rfind("cs=", 0) == 0) d->wires.cs = number(3);
        if (o.rfind("sk=", 0) == 0) d->wires.sk = number(3);
        if (o.rfind("di=", 0) == 0) d->wires.di = number(3);
        if (o.rfind("do=", 0) == 0) d->wires.dout = number(3);
        if (o.rfind("loopout=", 0) == 0) d->wires.loop_out = number(8);
        if (o.rfind("loopin=", 0) == 0) d->wires.loop_in = number(7);
        if (o == "busy") d->busy = true;
        if (o == "openfail") d->openfail = true;
        if (o.rfind("unplugafter=", 0) == 0) d->unplug_after = number(12);
        if (o.rfind("unplugfile=", 0) == 0) d->unplug_file = o.substr(11);
        if (o.rfind("sio=", 0) == 0) d->sio_file = o.substr(4);
        if (o.rfind("signalafter=", 0) == 0) d->signal_after = number(12);
        if (o.rfind("signal=", 0) == 0) d->signal = number(7);
        if (o == "nosequential") d->sequential_words = 1;
        if (o.rfind("nosequential=", 0) == 0) d->sequential_words = number(13);
        if (o.rfind("bitbangfactor=", 0) == 0) d->bitbang_factor = number(14);
        if (o == "dolow") chip.faults().do_fault = bench::Eeprom93C66::DoFault::kStuckLow;
        if (o == "dohigh") chip.faults().do_fault = bench::Eeprom93C66::DoFault::kStuckHigh;
      }
      if (d->pid < 0) d->pid = d->type->pid;
      if (d->serial.empty()) d->serial = "FTEMU" + std::to_string(d->number);
      if (d->address == 0) d->address = d->number + 2;
      if (!pager_device && d->adapter && d->pager) pager_device = d.get();
      devices.push_back(std::move(d));
    }
    pager.configure("KM7704_FTDI");
    stats_file = testing_support::standin_setting("KM7704_FTDI_STATS");
  }

  Device* device_of(const libusb_device* dev) {
    for (auto& d : devices)
      if (reinterpret_cast<const libusb_device*>(d.get()) == dev) return d.get();
    return nullptr;
  }
  Session* session_of(ftdi_context* ftdi) {
    const auto it = sessions.find(ftdi);
    return it == sessions.end() ? nullptr : it->second.get();
  }
};

Emulator& emulator() {
  static Emulator e;
  return e;
}

libusb_device* as_usb(Device* d) { return reinterpret_cast<libusb_device*>(d); }

[[noreturn]] void missing(const char* name) {
  std::fprintf(stderr, "ftdi_emulator: %s is not emulated; add it to tests/standins/ftdi_emulator.cpp\n", name);
  std::abort();
}

using testing_support::real;

// Whether ftdi_sio is bound to the interface: its tty node is there.
bool serial_driver_bound(const Device& d, int interface) {
  return interface == 0 && !d.sio_file.empty() && access(d.sio_file.c_str(), F_OK) == 0;
}

int error(ftdi_context* ftdi, int code, const char* text) {
  if (ftdi) ftdi->error_str = text;
  return code;
}

// ---- The pins and the adapter behind them. ----

bool adapter_on(const Session& s) { return s.device->adapter && s.interface == 0; }
bool chip_on(const Session& s) { return adapter_on(s) && s.device == emulator().pager_device; }

bool pin_level(const Session& s, int pin, int depth = 0);

// DO as the chip drives it (high when nothing does: the pull-up).
bool data_out(const Session& s) {
  Emulator& e = emulator();
  if (!chip_on(s)) return true;
  const bool level = e.chip.data_out(e.now_ns);
  if (s.device->sequential_words > 0 && e.tracker.past_words(s.device->sequential_words)) return true;
  return level;
}

bool pin_level(const Session& s, int pin, int depth) {
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << pin);
  if ((s.direction & bit) && !((s.open_drain & bit) && (s.outputs & bit))) return s.outputs & bit;
  if (adapter_on(s) && depth == 0) {
    const Wiring& w = s.device->wires;
    if (pin == w.dout) return data_out(s);
    if (w.loop_in && w.loop_out && pin == *w.loop_in) return pin_level(s, *w.loop_out, depth + 1);
  }
  return true;  // an input with nothing on it: the pull-up
}

std::uint8_t pins_byte(const Session& s, int first) {
  std::uint8_t b = 0;
  for (int n = 0; n < 8; ++n)
    if (pin_level(s, first + n)) b = static_cast<std::uint8_t>(b | (1u << n));
  return b;
}

// Tells the chip its lines after any change of the pins.
void drive_chip(const Session& s) {
  if (!chip_on(s)) return;
  Emulator& e = emulator();
  const Wiring& w = s.device->wires;
  const bool cs = pin_level(s, w.cs), sk = pin_level(s, w.sk), di = pin_level(s, w.di);
  ReadTracker& t = e.tracker;
  if (cs != t.cs) t = ReadTracker{};
  if (cs && sk && !t.sk) {
    if (!t.started) {
      t.started = di;
    } else {
      ++t.edges;
      if (t.edges <= 2) t.opcode = (t.opcode << 1) | (di ? 1u : 0u);
      if (t.edges == 2) {
        if (e.write_began_at >= 0)
          e.most_trips_a_write = std::max(e.most_trips_a_write, s.round_trips - e.write_began_at);
        e.write_began_at = t.opcode == 0b01 ? s.round_trips : -1;
      }
    }
  }
  t.cs = cs;
  t.sk = sk;
  e.chip.drive(cs, sk, di, e.now_ns);
}

void set_output(Session& s, int pin, bool level) {
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << pin);
  s.outputs = static_cast<std::uint16_t>(level ? (s.outputs | bit) : (s.outputs & ~bit));
}

void advance(std::uint64_t ns) { emulator().now_ns += ns; }

// The device takes up what the host sends no sooner than the host sends it.
void device_catches_up() {
  Emulator& e = emulator();
  e.now_ns = std::max(e.now_ns, e.host_ns);
}

// Whichever clock is ahead: the session's time so far.
std::uint64_t clock_now() {
  const Emulator& e = emulator();
  return std::max(e.now_ns, e.host_ns);
}

// ---- MPSSE (AN_108). ----

std::uint64_t half_period_ns(const Session& s) {
  const std::uint64_t base = s.divide_by_5 ? kMpsseBaseHz / kDivideBy5 : kMpsseBaseHz;
  const std::uint64_t numerator = (s.divisor + 1ull) * 1'000'000'000ull;
  return (numerator + base - 1) / base;
}

// An answer byte made now; one made while the transmit buffer is full
// stalls a real device's engine until the host reads (and a write that
// waits for it times out): counted.
void push_answer(Session& s, std::uint8_t b) {
  if (s.answer.size() >= s.device->type->fifo) ++s.overflows;
  s.answer.push_back(b);
  s.answer_at.push_back(emulator().now_ns);
  s.flushed_at.push_back(kNever);
}

void clear_answer(Session& s) {
  s.answer.clear();
  s.answer_at.clear();
  s.flushed_at.clear();
}

// One clock of SK on TCK. `out_pin` (TDI or TMS) takes `out` on the write
// edge; TDO is sampled on the read edge. Returns the sample.
bool clock_bit(Session& s, std::uint8_t opcode, std::optional<int> out_pin, bool out) {
  const bool idle_high = s.outputs & (1u << kTck);
  const bool write_negative = opcode & 0x01;
  const bool read_negative = opcode & 0x04;
  const bool write_first = write_negative == idle_high;  // the first edge is falling when SK idles high
  const bool read_first = read_negative == idle_high;
  const std::uint64_t half = half_period_ns(s);
  const auto sample = [&s] { return s.loopback ? static_cast<bool>(s.outputs & (1u << kTdi)) : pin_level(s, kTdo); };
  if (out_pin && (s.three_phase || !write_first)) {
    set_output(s, *out_pin, out);
    drive_chip(s);
  }
  advance(half);
  bool in = false;
  if (read_first) in = sample();
  set_output(s, kTck, !idle_high);
  if (out_pin && write_first && !s.three_phase) set_output(s, *out_pin, out);
  drive_chip(s);
  advance(half);
  if (!read_first) in = sample();
  set_output(s, kTck, idle_high);
  drive_chip(s);
  if (s.three_phase) advance(half);
  return in;
}

// A clock-data command (0x10-0x3F) or a TMS command, its bytes complete.
void clock_data(Session& s, const std::uint8_t* c, std::size_t size) {
  const std::uint8_t op = c[0];
  const bool bits = op & 0x02, lsb = op & 0x08, write = op & 0x10, read = op & 0x20, tms = op & 0x40;
  if (bits) {
    const int n = c[1] + 1;
    const std::uint8_t data = write ? c[2] : 0;
    if (tms) {
      set_output(s, kTdi, data & 0x80);
      drive_chip(s);
    }
    std::uint8_t in = 0;
    for (int i = 0; i < n; ++i) {
      const bool out = tms ? ((data >> i) & 1) : (lsb ? ((data >> i) & 1) : ((data >> (7 - i)) & 1));
      const bool level = clock_bit(s, op, write ? std::optional<int>(tms ? kTms : kTdi) : std::nullopt, out);
      // Bits in shift up from bit 0 MSB first and down from bit 7 LSB first.
      in = lsb ? static_cast<std::uint8_t>((in >> 1) | (level ? 0x80 : 0))
               : static_cast<std::uint8_t>((in << 1) | level);
    }
    if (read) push_answer(s, in);
    return;
  }
  const std::size_t n = static_cast<std::size_t>(c[1] | (c[2] << 8)) + 1;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t data = write && 3 + k < size ? c[3 + k] : 0;
    std::uint8_t in = 0;
    for (int i = 0; i < 8; ++i) {
      const bool out = lsb ? ((data >> i) & 1) : ((data >> (7 - i)) & 1);
      const bool level = clock_bit(s, op, write ? std::optional<int>(kTdi) : std::nullopt, out);
      if (lsb)
        in = static_cast<std::uint8_t>(in | (level << i));
      else
        in = static_cast<std::uint8_t>(in | (level << (7 - i)));
    }
    if (read) push_answer(s, in);
  }
}

// Clocks without data until `bits` have gone or, with `until`, GPIOL1 is at
// that level. False when a wait without a limit never ended.
bool clock_until(Session& s, std::uint64_t bits, std::optional<bool> until) {
  const std::uint64_t limit = emulator().now_ns + kWaitLimitNs;
  for (std::uint64_t n = 0; n < bits; ++n) {
    if (until && pin_level(s, kGpioL1) == *until) return true;
    if (emulator().now_ns > limit) return false;
    clock_bit(s, 0, std::nullopt, false);
  }
  return true;
}

// The bytes a command takes, with its parameters and data; 0 for one not
// known (the bad command).
std::size_t command_size(const Session& s, const std::uint8_t* c, std::size_t available) {
  const std::uint8_t op = c[0];
  const bool ft232h = s.device->type->type == TYPE_232H;
  if (op >= 0x10 && op <= 0x3F) {
    const bool write = op & 0x10;
    if (op & 0x02) return write ? 3 : 2;
    if (!write) return 3;
    if (available < 3) return 3;
    return 3 + static_cast<std::size_t>(c[1] | (c[2] << 8)) + 1;
  }
  switch (op) {
    case 0x4A:
    case 0x4B:
    case 0x6A:
    case 0x6B:
    case 0x6E:
    case 0x6F: return 3;
    case 0x80:
    case 0x82:
    case 0x86:
    case 0x8F:
    case 0x9C:
    case 0x9D: return 3;
    case 0x8E: return 2;
    case 0x81:
    case 0x83:
    case 0x84:
    case 0x85:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97: return 1;
    case 0x9E: return ft232h ? 3 : 0;
    default: return 0;
  }
}

void mpsse_command(Session& s, const std::uint8_t* c, std::size_t size) {
  const std::uint8_t op = c[0];
  const std::size_t header = (op >= 0x10 && op <= 0x3F && !(op & 0x02) && (op & 0x10)) ? 3 : size;
  advance(kCommandByteNs * header);
  if ((op >= 0x10 && op <= 0x3F) || (op & 0xC0) == 0x40) {
    clock_data(s, c, size);
    return;
  }
  const auto set_byte = [&s](int first, std::uint8_t value, std::uint8_t direction) {
    const std::uint16_t mask = static_cast<std::uint16_t>(0xFFu << first);
    s.outputs = static_cast<std::uint16_t>((s.outputs & ~mask) | (value << first));
    s.direction = static_cast<std::uint16_t>((s.direction & ~mask) | (direction << first));
    drive_chip(s);
  };
  switch (op) {
    case 0x80: set_byte(0, c[1], c[2]); return;
    case 0x82: set_byte(8, c[1], c[2]); return;
    case 0x81: push_answer(s, pins_byte(s, 0)); return;
    case 0x83: push_answer(s, pins_byte(s, 8)); return;
    case 0x84: s.loopback = true; return;
    case 0x85: s.loopback = false; return;
    case 0x86: s.divisor = static_cast<unsigned>(c[1] | (c[2] << 8)); return;
    case 0x87:
      for (auto at = s.flushed_at.rbegin(); at != s.flushed_at.rend() && *at == kNever; ++at) *at = emulator().now_ns;
      return;
    case 0x88:
    case 0x89: {
      const bool want = op == 0x88;
      const std::uint64_t limit = emulator().now_ns + kWaitLimitNs;
      while (pin_level(s, kGpioL1) != want) {
        if (emulator().now_ns > limit) {
          s.hung = true;
          return;
        }
        advance(kWaitStepNs);
      }
      return;
    }
    case 0x8A: s.divide_by_5 = false; return;
    case 0x8B: s.divide_by_5 = true; return;
    case 0x8C: s.three_phase = true; return;
    case 0x8D: s.three_phase = false; return;
    case 0x8E: clock_until(s, c[1] + 1ull, std::nullopt); return;
    case 0x8F: clock_until(s, (static_cast<std::uint64_t>(c[1] | (c[2] << 8)) + 1) * 8, std::nullopt); return;
    case 0x94:
    case 0x95:
      if (!clock_until(s, UINT64_MAX, op == 0x94)) s.hung = true;
      return;
    case 0x96:
    case 0x97: return;  // adaptive clocking: RTCK follows TCK here
    case 0x9C:
    case 0x9D: clock_until(s, (static_cast<std::uint64_t>(c[1] | (c[2] << 8)) + 1) * 8, op == 0x9C); return;
    case 0x9E:
      s.open_drain = static_cast<std::uint16_t>(c[1] | (c[2] << 8));
      drive_chip(s);
      return;
    default: return;
  }
}

void mpsse_write(Session& s, const std::uint8_t* buf, std::size_t size) {
  s.pending.insert(s.pending.end(), buf, buf + size);
  std::size_t at = 0;
  while (at < s.pending.size() && !s.hung) {
    const std::uint8_t* c = s.pending.data() + at;
    const std::size_t available = s.pending.size() - at;
    const std::size_t n = command_size(s, c, available);
    if (n == 0) {  // AN_108: the bad-command reply, then the byte
      advance(kCommandByteNs);
      push_answer(s, kBadCommand);
      push_answer(s, c[0]);
      ++at;
      continue;
    }
    if (n > available) break;
    mpsse_command(s, c, n);
    at += n;
  }
  if (s.hung) at = s.pending.size();  // what comes after the endless wait is never done
  s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(at));
}

// ---- Bit-bang. ----

std::uint64_t bitbang_byte_ns(const Session& s) {
  const std::uint64_t rate = static_cast<std::uint64_t>(s.programmed_baud) * s.device->bitbang_factor;
  return (1'000'000'000ull + rate - 1) / rate;
}

void bitbang_write(Session& s, const std::uint8_t* buf, std::size_t size) {
  Emulator& e = emulator();
  for (std::size_t k = 0; k < size; ++k) {
    s.last_bitbang_byte_ns = bitbang_byte_ns(s);
    advance(s.last_bitbang_byte_ns);
    if (s.mode == Mode::kSyncBitbang) {
      // The pins as they were just before this byte takes effect: the
      // answer is one byte behind.
      const int early = e.chip.violations(bench::Eeprom93C66::Violation::kEarlyStatus);
      std::uint8_t sample = pins_byte(s, 0);
      s.unused_early_samples += e.chip.violations(bench::Eeprom93C66::Violation::kEarlyStatus) - early;
      if (s.answer.size() >= s.device->type->fifo) {
        ++s.lost_samples;
        sample = static_cast<std::uint8_t>(~sample);
      }
      s.answer.push_back(sample);
      s.answer_at.push_back(e.now_ns);
      s.flushed_at.push_back(kNever);
    }
    s.outputs = static_cast<std::uint16_t>((s.outputs & 0xFF00) | buf[k]);
    drive_chip(s);
  }
}

// ---- The answers' way to the host. ----

// One bulk IN transfer of `chunk` bytes, status bytes included, begun at
// the host's time and first served a round trip later (the next USB frame
// or microframe: FTDI's AN232-04): the device sends a full packet as soon
// as it holds one (and the transfer goes on), a short one (which ends it)
// once a 0x87 asked for what it holds, or when its latency timer, which
// runs from the last packet it sent, runs out: then with what it holds,
// maybe only the two status bytes (FTDI's AN232B-04). The bytes it brings
// go to `into`; the host's time is its end. True when the latency timer
// ended it.
bool bulk_in(Session& s, std::size_t chunk, std::deque<std::uint8_t>& into) {
  Emulator& e = emulator();
  const ChipType& t = *s.device->type;
  const std::size_t payload = t.packet_size - 2;
  const std::size_t most = std::max<std::size_t>(1, chunk / t.packet_size) * payload;
  const std::uint64_t latency = static_cast<std::uint64_t>(s.latency_ms) * 1'000'000;
  std::uint64_t at = e.host_ns + t.round_trip_ns;
  std::size_t taken = 0;
  bool timed_out = false;
  while (taken < most) {
    const std::size_t held = s.answer.size() - taken;
    const std::uint64_t full = held >= payload ? std::max(at, s.answer_at[taken + payload - 1]) : kNever;
    const std::uint64_t flush = held > 0 && s.flushed_at[taken] != kNever ? std::max(at, s.flushed_at[taken]) : kNever;
    const std::uint64_t timer = std::max(at, s.last_packet_ns + latency);
    if (full <= flush && full <= timer) {
      taken += payload;
      at = s.last_packet_ns = full;
      continue;
    }
    timed_out = timer < flush;
    at = s.last_packet_ns = std::min(flush, timer);
    while (taken < s.answer.size() && taken < most && s.answer_at[taken] <= at) ++taken;
    break;
  }
  for (std::size_t n = 0; n < taken; ++n) {
    into.push_back(s.answer.front());
    s.answer.pop_front();
    s.answer_at.pop_front();
    s.flushed_at.pop_front();
  }
  e.host_ns = at;
  return timed_out;
}

// ---- Sessions. ----

// Counts one bulk transfer; false once the device is gone.
bool transfer(Device& d) {
  if (!d.unplug_file.empty() && access(d.unplug_file.c_str(), F_OK) == 0) d.gone = true;
  if (d.gone) return false;
  if (d.unplug_after && d.transfers >= *d.unplug_after) {
    d.gone = true;
    return false;
  }
  ++d.transfers;
  if (d.signal_after && d.transfers == *d.signal_after) std::raise(d.signal);
  return true;
}

void end_session(ftdi_context* ftdi) {
  Emulator& e = emulator();
  const auto it = e.sessions.find(ftdi);
  if (it == e.sessions.end()) return;
  Session& s = *it->second;
  s.device->claimed[s.interface] = false;
  s.device->pins[s.interface] = PinState{s.mode, s.direction, s.outputs, s.open_drain};
  if (s.reattach_sio)
    if (std::FILE* node = std::fopen(s.device->sio_file.c_str(), "w")) std::fclose(node);
  if (!e.stats_file.empty()) {
    const int violations =
        (chip_on(s) ? e.chip.timing_violations() - s.violations_at_start - s.unused_early_samples : 0) +
        s.lost_samples + s.overflows;
    const int busy = chip_on(s) ? e.chip.busy_instructions() - s.busy_instructions_at_start : 0;
    char line[256];
    std::snprintf(line, sizeof line,
                  "roundtrips %ld bytes_out %ld bytes_in %ld modeled_us %llu violations %d latency_ms %d "
                  "busy_instructions %d bitbang_byte_ns %llu controls %ld latency_waits %ld most_trips_a_write %ld\n",
                  s.round_trips, s.bytes_out, s.bytes_in,
                  static_cast<unsigned long long>((clock_now() - s.start_ns) / 1000), violations, s.latency_ms, busy,
                  static_cast<unsigned long long>(s.last_bitbang_byte_ns), s.controls, s.latency_waits,
                  chip_on(s) ? e.most_trips_a_write : 0);
    testing_support::append_line(e.stats_file, line);
  }
  if (chip_on(s)) e.pager.save();
  e.sessions.erase(it);
  ftdi->usb_dev = nullptr;
}

// ftdi_usb_open_dev: open, claim, reset, guess the type, 9600 baud.
int open_device(ftdi_context* ftdi, Device* d) {
  Emulator& e = emulator();
  if (!ftdi) return error(ftdi, -8, kContextInvalid);
  if (!d || d->gone || d->openfail) return error(ftdi, -4, kLibusbOpenFailed);
  if (d->busy || ftdi->interface >= d->type->interfaces || d->claimed[ftdi->interface])
    return error(ftdi, -5, kClaimFailed);
  // libftdi detaches ftdi_sio before it claims the interface, unless told
  // not to; libusb's auto-detach binds it again when the interface is let go.
  const bool sio_bound = serial_driver_bound(*d, ftdi->interface);
  if (sio_bound && ftdi->module_detach_mode == DONT_DETACH_SIO_MODULE) return error(ftdi, -5, kClaimFailed);
  if (sio_bound) std::remove(d->sio_file.c_str());
  end_session(ftdi);
  d->claimed[ftdi->interface] = true;
  auto s = std::make_unique<Session>();
  s->device = d;
  s->interface = ftdi->interface;
  s->reattach_sio = sio_bound && ftdi->module_detach_mode == AUTO_DETACH_REATACH_SIO_MODULE;
  const PinState& pins = d->pins[ftdi->interface];
  s->mode = pins.mode;
  s->direction = pins.direction;
  s->outputs = pins.outputs;
  s->open_drain = pins.open_drain;
  device_catches_up();
  s->start_ns = clock_now();
  s->last_packet_ns = s->start_ns;
  if (d == e.pager_device) e.pager.load();
  s->violations_at_start = e.chip.timing_violations();
  if (d == e.pager_device) {
    e.write_began_at = -1;
    e.most_trips_a_write = 0;
  }
  s->busy_instructions_at_start = e.chip.busy_instructions();
  ftdi->usb_dev = reinterpret_cast<libusb_device_handle*>(s.get());
  ftdi->type = d->type->type;
  ftdi->max_packet_size = d->type->packet_size;
  ftdi->baudrate = kOpenBaud;
  ftdi->readbuffer_offset = 0;
  ftdi->readbuffer_remaining = 0;
  e.sessions[ftdi] = std::move(s);
  return error(ftdi, 0, kAllFine);
}

Session* open_session(ftdi_context* ftdi) {
  if (!ftdi || !ftdi->usb_dev) return nullptr;
  return emulator().session_of(ftdi);
}

bool matches_default(const Device& d) {
  return d.vid == kFtdiVid &&
         (d.pid == 0x6001 || d.pid == 0x6010 || d.pid == 0x6011 || d.pid == 0x6014 || d.pid == 0x6015);
}

void copy_string(char* to, int size, const std::string& from) {
  if (!to || size <= 0) return;
  std::snprintf(to, static_cast<std::size_t>(size), "%s", from.c_str());
}

// A control transfer to an open device, a round trip of the host's: false
// once the device is gone.
bool control(Session& s) {
  if (s.device->gone) return false;
  ++s.controls;
  Emulator& e = emulator();
  e.host_ns = clock_now() + s.device->type->round_trip_ns;
  device_catches_up();
  return true;
}

}  // namespace

extern "C" {

// ---- Contexts. ----

int ftdi_init(struct ftdi_context* ftdi) {
  std::memset(ftdi, 0, sizeof *ftdi);
  ftdi->usb_read_timeout = 5000;
  ftdi->usb_write_timeout = 5000;
  ftdi->type = TYPE_BM;
  ftdi->baudrate = -1;
  ftdi->writebuffer_chunksize = 4096;
  ftdi->readbuffer_chunksize = 4096;
  ftdi->module_detach_mode = AUTO_DETACH_SIO_MODULE;
  ftdi_set_interface(ftdi, INTERFACE_ANY);
  ftdi->bitbang_mode = 1;
  return 0;
}

struct ftdi_context* ftdi_new(void) {
  auto* ftdi = static_cast<ftdi_context*>(std::malloc(sizeof(ftdi_context)));
  if (ftdi) ftdi_init(ftdi);
  return ftdi;
}

void ftdi_deinit(struct ftdi_context* ftdi) {
  if (ftdi) end_session(ftdi);
}

void ftdi_free(struct ftdi_context* ftdi) {
  ftdi_deinit(ftdi);
  std::free(ftdi);
}

int ftdi_set_interface(struct ftdi_context* ftdi, enum ftdi_interface interface) {
  if (!ftdi) return error(ftdi, -2, kUnavailable);
  if (ftdi->usb_dev) {
    const int check = interface == INTERFACE_ANY ? INTERFACE_A : interface;
    if (ftdi->index != check) return error(ftdi, -3, "Interface can not be changed on an already open device");
  }
  static constexpr struct {
    int interface, index, in_ep, out_ep;
  } kInterfaces[] = {{0, INTERFACE_A, 0x02, 0x81},
                     {1, INTERFACE_B, 0x04, 0x83},
                     {2, INTERFACE_C, 0x06, 0x85},
                     {3, INTERFACE_D, 0x08, 0x87}};
  const int n = interface == INTERFACE_ANY ? 0 : static_cast<int>(interface) - 1;
  if (n < 0 || n > 3) return error(ftdi, -1, "Unknown interface");
  ftdi->interface = kInterfaces[n].interface;
  ftdi->index = kInterfaces[n].index;
  ftdi->in_ep = kInterfaces[n].in_ep;
  ftdi->out_ep = kInterfaces[n].out_ep;
  return 0;
}

const char* ftdi_get_error_string(struct ftdi_context* ftdi) { return ftdi ? ftdi->error_str : ""; }

struct ftdi_version_info ftdi_get_library_version(void) {
  return ftdi_version_info{1, 5, 0, "1.5", "ftdi_emulator"};
}

// ---- Finding and opening. ----

int ftdi_usb_find_all(struct ftdi_context* ftdi, struct ftdi_device_list** devlist, int vendor, int product) {
  ftdi_device_list** next = devlist;
  *next = nullptr;
  int count = 0;
  for (auto& d : emulator().devices) {
    if (d->gone) continue;
    const bool wanted = (vendor || product) ? (d->vid == vendor && d->pid == product) : matches_default(*d);
    if (!wanted) continue;
    *next = static_cast<ftdi_device_list*>(std::malloc(sizeof(ftdi_device_list)));
    if (!*next) return error(ftdi, -3, "out of memory");
    (*next)->next = nullptr;
    (*next)->dev = as_usb(d.get());
    ++d->refs;
    next = &(*next)->next;
    ++count;
  }
  return count;
}

void ftdi_list_free(struct ftdi_device_list** devlist) {
  for (ftdi_device_list* d = *devlist; d;) {
    ftdi_device_list* next = d->next;
    if (Device* device = emulator().device_of(d->dev)) --device->refs;
    std::free(d);
    d = next;
  }
  *devlist = nullptr;
}

void ftdi_list_free2(struct ftdi_device_list* devlist) { ftdi_list_free(&devlist); }

int ftdi_usb_get_strings2(struct ftdi_context* ftdi, struct libusb_device* dev, char* manufacturer, int mnf_len,
                          char* description, int desc_len, char* serial, int serial_len) {
  if (!ftdi || !dev) return -1;
  Device* d = emulator().device_of(dev);
  if (!ftdi->usb_dev && (!d || d->gone || d->openfail)) return error(ftdi, -4, kLibusbOpenFailed);
  if (!d) return error(ftdi, -11, "libusb_get_device_descriptor() failed");
  copy_string(manufacturer, mnf_len, kManufacturer);
  copy_string(description, desc_len, d->type->product);
  copy_string(serial, serial_len, d->serial);
  return 0;
}

int ftdi_usb_get_strings(struct ftdi_context* ftdi, struct libusb_device* dev, char* manufacturer, int mnf_len,
                         char* description, int desc_len, char* serial, int serial_len) {
  const int ret = ftdi_usb_get_strings2(ftdi, dev, manufacturer, mnf_len, description, desc_len, serial, serial_len);
  // libftdi closes the context's device afterwards, even one the caller had open.
  if (ret == 0 && ftdi->usb_dev) end_session(ftdi);
  return ret;
}

int ftdi_usb_open_dev(struct ftdi_context* ftdi, struct libusb_device* dev) {
  return open_device(ftdi, emulator().device_of(dev));
}

int ftdi_usb_open_desc_index(struct ftdi_context* ftdi, int vendor, int product, const char* description,
                             const char* serial, unsigned int index) {
  if (!ftdi) return error(ftdi, -11, kContextInvalid);
  for (auto& d : emulator().devices) {
    if (d->gone || d->vid != vendor || d->pid != product) continue;
    if (d->openfail) return error(ftdi, -4, kUsbOpenFailed);
    if (description && std::strncmp(d->type->product, description, 256) != 0) continue;
    if (serial && std::strncmp(d->serial.c_str(), serial, 256) != 0) continue;
    if (index > 0) {
      --index;
      continue;
    }
    return open_device(ftdi, d.get());
  }
  return error(ftdi, -3, kNotFound);
}

int ftdi_usb_open_desc(struct ftdi_context* ftdi, int vendor, int product, const char* description,
                       const char* serial) {
  return ftdi_usb_open_desc_index(ftdi, vendor, product, description, serial, 0);
}

int ftdi_usb_open(struct ftdi_context* ftdi, int vendor, int product) {
  return ftdi_usb_open_desc(ftdi, vendor, product, nullptr, nullptr);
}

int ftdi_usb_open_bus_addr(struct ftdi_context* ftdi, uint8_t bus, uint8_t addr) {
  if (!ftdi) return error(ftdi, -11, kContextInvalid);
  for (auto& d : emulator().devices)
    if (!d->gone && d->bus == bus && d->address == addr) return open_device(ftdi, d.get());
  return error(ftdi, -3, kNotFound);
}

// The description forms of ftdi_usb_open_string, parsed as libftdi does.
int ftdi_usb_open_string(struct ftdi_context* ftdi, const char* description) {
  if (!ftdi) return error(ftdi, -12, kContextInvalid);
  if (description[0] == 0 || description[1] != ':') return error(ftdi, -11, kIllegalDescription);
  if (description[0] == 'd') {
    unsigned bus = 0, address = 0;
    if (std::sscanf(description + 2, "%u/%u", &bus, &address) != 2) return error(ftdi, -11, kIllegalDescription);
    for (auto& d : emulator().devices)
      if (!d->gone && static_cast<unsigned>(d->bus) == bus && static_cast<unsigned>(d->address) == address)
        return open_device(ftdi, d.get());
    return error(ftdi, -3, kNotFound);
  }
  if (description[0] != 'i' && description[0] != 's') return error(ftdi, -11, kIllegalDescription);
  errno = 0;
  char* end = nullptr;
  const char* start = description + 2;
  const unsigned long vendor = std::strtoul(start, &end, 0);
  if (*end != ':' || end == start || errno != 0) return error(ftdi, -11, kIllegalDescription);
  start = end + 1;
  const unsigned long product = std::strtoul(start, &end, 0);
  if (end == start || errno != 0) return error(ftdi, -11, kIllegalDescription);
  unsigned long index = 0;
  const char* serial = nullptr;
  if (description[0] == 'i' && *end != 0) {
    if (*end != ':') return error(ftdi, -11, kIllegalDescription);
    start = end + 1;
    index = std::strtoul(start, &end, 0);
    if (*end != 0 || end == start || errno != 0) return error(ftdi, -11, kIllegalDescription);
  }
  if (description[0] == 's') {
    if (*end != ':') return error(ftdi, -11, kIllegalDescription);
    serial = end + 1;
  }
  return ftdi_usb_open_desc_index(ftdi, static_cast<int>(vendor), static_cast<int>(product), nullptr, serial,
                                  static_cast<unsigned>(index));
}

int ftdi_usb_close(struct ftdi_context* ftdi) {
  if (!ftdi) return error(ftdi, -3, kContextInvalid);
  Session* s = open_session(ftdi);
  const int ret = s && s->device->gone ? -1 : 0;  // libusb_release_interface on a vanished device
  end_session(ftdi);
  return ret;
}

// ---- Control requests. ----

int ftdi_usb_reset(struct ftdi_context* ftdi) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  if (!control(*s)) return error(ftdi, -1, "FTDI reset failed");
  clear_answer(*s);
  s->read_buffer.clear();
  s->pending.clear();
  s->hung = false;
  ftdi->readbuffer_offset = 0;
  ftdi->readbuffer_remaining = 0;
  return 0;
}

int ftdi_tciflush(struct ftdi_context* ftdi) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  if (!control(*s)) return error(ftdi, -1, "FTDI purge of RX buffer failed");
  clear_answer(*s);
  s->read_buffer.clear();
  ftdi->readbuffer_offset = 0;
  ftdi->readbuffer_remaining = 0;
  return 0;
}

int ftdi_tcoflush(struct ftdi_context* ftdi) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  if (!control(*s)) return error(ftdi, -1, "FTDI purge of TX buffer failed");
  s->pending.clear();
  s->hung = false;
  return 0;
}

int ftdi_tcioflush(struct ftdi_context* ftdi) {
  if (!open_session(ftdi)) return error(ftdi, -3, kUnavailable);
  if (ftdi_tcoflush(ftdi) < 0) return -1;
  if (ftdi_tciflush(ftdi) < 0) return -2;
  return 0;
}

int ftdi_usb_purge_rx_buffer(struct ftdi_context* ftdi) { return ftdi_tciflush(ftdi); }
int ftdi_usb_purge_tx_buffer(struct ftdi_context* ftdi) { return ftdi_tcoflush(ftdi); }
int ftdi_usb_purge_buffers(struct ftdi_context* ftdi) {
  if (!open_session(ftdi)) return error(ftdi, -3, kUnavailable);
  if (ftdi_tciflush(ftdi) < 0) return -1;
  if (ftdi_tcoflush(ftdi) < 0) return -2;
  return 0;
}

int ftdi_set_baudrate(struct ftdi_context* ftdi, int baudrate) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -3, kUnavailable);
  if (ftdi->bitbang_enabled) baudrate *= kLibftdiBitbangFactor;
  if (baudrate <= 0) return error(ftdi, -1, "Silly baudrate <= 0.");
  if (baudrate > s->device->type->max_baud)
    return error(ftdi, -1, "Unsupported baudrate. Note: bitbang baudrates are automatically multiplied by 4");
  if (!control(*s)) return error(ftdi, -2, "Setting new baudrate failed");
  // The chip holds its base rate (48 MHz / 16) over the divisor nearest in
  // eighths, 1 at least (libftdi's ftdi_to_clkbits).
  const std::uint64_t base = static_cast<std::uint64_t>(s->device->type->max_baud);
  const std::uint64_t eighths = std::max<std::uint64_t>(
      8, (base * 8 + static_cast<std::uint64_t>(baudrate) / 2) / static_cast<std::uint64_t>(baudrate));
  s->programmed_baud = static_cast<int>(base * 8 / eighths);
  ftdi->baudrate = baudrate;
  return 0;
}

int ftdi_set_line_property2(struct ftdi_context* ftdi, enum ftdi_bits_type, enum ftdi_stopbits_type,
                            enum ftdi_parity_type, enum ftdi_break_type) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  if (!control(*s)) return error(ftdi, -1, "Setting new line property failed");
  return 0;
}

int ftdi_set_line_property(struct ftdi_context* ftdi, enum ftdi_bits_type bits, enum ftdi_stopbits_type sbit,
                           enum ftdi_parity_type parity) {
  return ftdi_set_line_property2(ftdi, bits, sbit, parity, BREAK_OFF);
}

int ftdi_set_bitmode(struct ftdi_context* ftdi, unsigned char bitmask, unsigned char mode) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  const char* refused = "unable to configure bitbang mode. Perhaps not a BM/2232C type chip?";
  if (!control(*s)) return error(ftdi, -1, refused);
  switch (mode) {
    case BITMODE_RESET: s->mode = Mode::kUart; break;
    case BITMODE_BITBANG: s->mode = Mode::kBitbang; break;
    case BITMODE_SYNCBB: s->mode = Mode::kSyncBitbang; break;
    case BITMODE_MPSSE:
      if (!s->device->type->mpsse) return error(ftdi, -1, refused);  // the stand-in's FT232R has none
      s->mode = Mode::kMpsse;
      s->divisor = 0;
      s->divide_by_5 = true;
      s->three_phase = false;
      s->loopback = false;
      s->open_drain = 0;
      s->pending.clear();
      break;
    default: return error(ftdi, -1, refused);  // modes the stand-in does not model
  }
  s->direction = s->mode == Mode::kUart ? 0 : bitmask;  // ADBUS; ACBUS waits for 0x82
  drive_chip(*s);
  ftdi->bitbang_mode = mode;
  ftdi->bitbang_enabled = mode == BITMODE_RESET ? 0 : 1;
  return 0;
}

int ftdi_disable_bitbang(struct ftdi_context* ftdi) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  if (!control(*s)) return error(ftdi, -1, "unable to leave bitbang mode. Perhaps not a BM type chip?");
  s->mode = Mode::kUart;
  s->direction = 0;
  drive_chip(*s);
  ftdi->bitbang_enabled = 0;
  return 0;
}

int ftdi_read_pins(struct ftdi_context* ftdi, unsigned char* pins) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  if (!control(*s)) return error(ftdi, -1, "read pins failed");
  ++s->round_trips;
  --s->controls;  // counted as a round trip
  *pins = pins_byte(*s, 0);
  return 0;
}

int ftdi_set_latency_timer(struct ftdi_context* ftdi, unsigned char latency) {
  if (latency < 1) return error(ftdi, -1, "latency out of range. Only valid for 1-255");
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -3, kUnavailable);
  if (!control(*s)) return error(ftdi, -2, "unable to set latency timer");
  s->latency_ms = latency;
  return 0;
}

int ftdi_get_latency_timer(struct ftdi_context* ftdi, unsigned char* latency) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  if (!control(*s)) return error(ftdi, -1, "reading latency timer failed");
  *latency = static_cast<unsigned char>(s->latency_ms);
  return 0;
}

int ftdi_poll_modem_status(struct ftdi_context* ftdi, unsigned short* status) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  if (!control(*s)) return error(ftdi, -1, "getting modem status failed");
  *status = 0x6001;  // transmitter empty and holding register empty; the low byte's reserved bit
  return 0;
}

int ftdi_setflowctrl(struct ftdi_context* ftdi, int) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  return control(*s) ? 0 : error(ftdi, -1, "set flow control failed");
}

int ftdi_setdtr_rts(struct ftdi_context* ftdi, int, int) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  return control(*s) ? 0 : error(ftdi, -1, "set of rts/dtr failed");
}

int ftdi_setdtr(struct ftdi_context* ftdi, int) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  return control(*s) ? 0 : error(ftdi, -1, "set dtr failed");
}

int ftdi_setrts(struct ftdi_context* ftdi, int) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -2, kUnavailable);
  return control(*s) ? 0 : error(ftdi, -1, "set of rts failed");
}

int ftdi_read_data_set_chunksize(struct ftdi_context* ftdi, unsigned int chunksize) {
  if (!ftdi) return error(ftdi, -1, kContextInvalid);
  // What libftdi's buffer held is dropped; on Linux 16384 at most.
  if (Session* s = open_session(ftdi)) s->read_buffer.clear();
  ftdi->readbuffer_offset = 0;
  ftdi->readbuffer_remaining = 0;
  ftdi->readbuffer_chunksize = std::min(chunksize, 16384u);
  return 0;
}

int ftdi_read_data_get_chunksize(struct ftdi_context* ftdi, unsigned int* chunksize) {
  if (!ftdi) return error(ftdi, -1, kContextInvalid);
  *chunksize = ftdi->readbuffer_chunksize;
  return 0;
}

int ftdi_write_data_set_chunksize(struct ftdi_context* ftdi, unsigned int chunksize) {
  if (!ftdi) return error(ftdi, -1, kContextInvalid);
  ftdi->writebuffer_chunksize = chunksize;
  return 0;
}

int ftdi_write_data_get_chunksize(struct ftdi_context* ftdi, unsigned int* chunksize) {
  if (!ftdi) return error(ftdi, -1, kContextInvalid);
  *chunksize = ftdi->writebuffer_chunksize;
  return 0;
}

// ---- Data. ----

int ftdi_write_data(struct ftdi_context* ftdi, const unsigned char* buf, int size) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -666, kUnavailable);
  const int chunk = ftdi->writebuffer_chunksize > 0 ? static_cast<int>(ftdi->writebuffer_chunksize) : size;
  int offset = 0;
  device_catches_up();
  while (offset < size) {
    const int n = std::min(chunk, size - offset);
    if (!transfer(*s->device)) return error(ftdi, -1, kWriteFailed);
    s->bytes_out += n;
    switch (s->mode) {
      case Mode::kMpsse: mpsse_write(*s, buf + offset, static_cast<std::size_t>(n)); break;
      case Mode::kBitbang:
      case Mode::kSyncBitbang: bitbang_write(*s, buf + offset, static_cast<std::size_t>(n)); break;
      case Mode::kUart: break;  // sent out on TXD to nothing
    }
    offset += n;
  }
  return offset;
}

int ftdi_read_data(struct ftdi_context* ftdi, unsigned char* buf, int size) {
  Session* s = open_session(ftdi);
  if (!s) return error(ftdi, -666, kUnavailable);
  if (ftdi->max_packet_size == 0) return error(ftdi, -1, "max_packet_size is bogus (zero)");
  if (size <= 0) return 0;
  // As libftdi's loop: what its buffer holds, then bulk transfers until
  // the read has its bytes or a transfer brings none.
  int offset = 0;
  const auto take = [&](std::deque<std::uint8_t>& from) {
    while (offset < size && !from.empty()) {
      buf[offset++] = from.front();
      from.pop_front();
    }
  };
  take(s->read_buffer);
  while (offset < size) {
    if (!transfer(*s->device)) return error(ftdi, LIBUSB_ERROR_NO_DEVICE, kReadFailed);
    ++s->round_trips;
    std::deque<std::uint8_t> brought;
    if (bulk_in(*s, ftdi->readbuffer_chunksize, brought)) ++s->latency_waits;
    if (brought.empty()) break;
    s->bytes_in += static_cast<long>(brought.size());
    take(brought);
    s->read_buffer.insert(s->read_buffer.end(), brought.begin(), brought.end());
  }
  return offset;
}

// ---- What the back end does not use: a call to any of these is a gap in
// the stand-in. ----

int ftdi_eeprom_get_strings(struct ftdi_context*, char*, int, char*, int, char*, int) { missing(__func__); }
int ftdi_eeprom_set_strings(struct ftdi_context*, const char*, const char*, const char*) { missing(__func__); }
int ftdi_readstream(struct ftdi_context*, FTDIStreamCallback*, void*, int, int) { missing(__func__); }
struct ftdi_transfer_control* ftdi_write_data_submit(struct ftdi_context*, unsigned char*, int) {
  missing(__func__);
}
struct ftdi_transfer_control* ftdi_read_data_submit(struct ftdi_context*, unsigned char*, int) {
  missing(__func__);
}
int ftdi_transfer_data_done(struct ftdi_transfer_control*) { missing(__func__); }
void ftdi_transfer_data_cancel(struct ftdi_transfer_control*, struct timeval*) { missing(__func__); }
int ftdi_setflowctrl_xonxoff(struct ftdi_context*, unsigned char, unsigned char) { missing(__func__); }
int ftdi_set_event_char(struct ftdi_context*, unsigned char, unsigned char) { missing(__func__); }
int ftdi_set_error_char(struct ftdi_context*, unsigned char, unsigned char) { missing(__func__); }
int ftdi_eeprom_initdefaults(struct ftdi_context*, char*, char*, char*) { missing(__func__); }
int ftdi_eeprom_build(struct ftdi_context*) { missing(__func__); }
int ftdi_eeprom_decode(struct ftdi_context*, int) { missing(__func__); }
int ftdi_get_eeprom_value(struct ftdi_context*, enum ftdi_eeprom_value, int*) { missing(__func__); }
int ftdi_set_eeprom_value(struct ftdi_context*, enum ftdi_eeprom_value, int) { missing(__func__); }
int ftdi_get_eeprom_buf(struct ftdi_context*, unsigned char*, int) { missing(__func__); }
int ftdi_set_eeprom_buf(struct ftdi_context*, const unsigned char*, int) { missing(__func__); }
int ftdi_set_eeprom_user_data(struct ftdi_context*, const char*, int) { missing(__func__); }
int ftdi_read_eeprom(struct ftdi_context*) { missing(__func__); }
int ftdi_read_chipid(struct ftdi_context*, unsigned int*) { missing(__func__); }
int ftdi_write_eeprom(struct ftdi_context*) { missing(__func__); }
int ftdi_erase_eeprom(struct ftdi_context*) { missing(__func__); }
int ftdi_read_eeprom_location(struct ftdi_context*, int, unsigned short*) { missing(__func__); }
int ftdi_write_eeprom_location(struct ftdi_context*, int, unsigned short) { missing(__func__); }
void ftdi_set_usbdev(struct ftdi_context*, libusb_device_handle*) { missing(__func__); }

// ---- libusb on the stand-in's devices. ----

// A plain libusb handle on a stand-in device (libusb_open), for asking
// which kernel driver is bound; it claims nothing.
struct PlainHandle {
  Device* device;
};

int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  Device* d = emulator().device_of(dev);
  if (!d) return real<int (*)(libusb_device*, libusb_device_handle**)>("libusb_open")(dev, handle);
  if (d->gone) return LIBUSB_ERROR_NO_DEVICE;
  if (d->openfail) return LIBUSB_ERROR_ACCESS;
  *handle = reinterpret_cast<libusb_device_handle*>(new PlainHandle{d});
  emulator().plain_handles.push_back(*handle);
  return 0;
}

PlainHandle* plain_handle(libusb_device_handle* handle) {
  auto& handles = emulator().plain_handles;
  return std::find(handles.begin(), handles.end(), handle) == handles.end() ? nullptr
                                                                            : reinterpret_cast<PlainHandle*>(handle);
}

int libusb_kernel_driver_active(libusb_device_handle* handle, int interface) {
  if (const PlainHandle* h = plain_handle(handle)) return serial_driver_bound(*h->device, interface) ? 1 : 0;
  return real<int (*)(libusb_device_handle*, int)>("libusb_kernel_driver_active")(handle, interface);
}

void libusb_close(libusb_device_handle* handle) {
  if (PlainHandle* h = plain_handle(handle)) {
    auto& handles = emulator().plain_handles;
    handles.erase(std::find(handles.begin(), handles.end(), handle));
    delete h;
    return;
  }
  real<void (*)(libusb_device_handle*)>("libusb_close")(handle);
}

libusb_device* libusb_get_device(libusb_device_handle* handle) {
  for (const auto& [ftdi, session] : emulator().sessions)
    if (reinterpret_cast<libusb_device_handle*>(session.get()) == handle) return as_usb(session->device);
  return real<libusb_device* (*)(libusb_device_handle*)>("libusb_get_device")(handle);
}

uint8_t libusb_get_bus_number(libusb_device* dev) {
  if (const Device* d = emulator().device_of(dev)) return static_cast<uint8_t>(d->bus);
  return real<uint8_t (*)(libusb_device*)>("libusb_get_bus_number")(dev);
}

uint8_t libusb_get_device_address(libusb_device* dev) {
  if (const Device* d = emulator().device_of(dev)) return static_cast<uint8_t>(d->address);
  return real<uint8_t (*)(libusb_device*)>("libusb_get_device_address")(dev);
}

uint8_t libusb_get_port_number(libusb_device* dev) {
  if (const Device* d = emulator().device_of(dev)) return static_cast<uint8_t>(d->number + 1);
  return real<uint8_t (*)(libusb_device*)>("libusb_get_port_number")(dev);
}

int libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
  if (const Device* d = emulator().device_of(dev)) {
    *desc = libusb_device_descriptor{};
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = 0x0200;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = static_cast<uint16_t>(d->vid);
    desc->idProduct = static_cast<uint16_t>(d->pid);
    desc->bcdDevice = static_cast<uint16_t>(d->type->bcd_device);
    desc->iManufacturer = 1;
    desc->iProduct = 2;
    desc->iSerialNumber = 3;
    desc->bNumConfigurations = 1;
    return 0;
  }
  return real<int (*)(libusb_device*, libusb_device_descriptor*)>("libusb_get_device_descriptor")(dev, desc);
}

libusb_device* libusb_ref_device(libusb_device* dev) {
  if (Device* d = emulator().device_of(dev)) {
    ++d->refs;
    return dev;
  }
  return real<libusb_device* (*)(libusb_device*)>("libusb_ref_device")(dev);
}

void libusb_unref_device(libusb_device* dev) {
  if (Device* d = emulator().device_of(dev)) {
    --d->refs;
    return;
  }
  real<void (*)(libusb_device*)>("libusb_unref_device")(dev);
}

}  // extern "C"
