#include "adapters/ftdi/ftdi_ports.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adapters/backends.h"
#include "adapters/eeprom_timing.h"
#include "adapters/line_ports.h"
#include "adapters/port_addresses.h"
#include "adapters/port_diagnosis.h"
#include "platform/line_bus.h"
#include "platform/real_clock.h"

// The adapter's lines on an FTDI device's pins. Every USB round trip costs
// far more than a whole EEPROM instruction, so nothing goes to the device
// one access at a time:
//
//   register path  the registers are LinePorts' (adapters/line_ports.h) over
//                  the device's pins: the data register writes that move
//                  pins are queued as pin changes, each lasting at least
//                  kStepNs on the device, and sent with the next status
//                  read, which comes back in the same round trip
//   line bus       the EEPROM link's line steps, clocked bits and samples
//                  (platform/line_bus.h), queued until the link flushes or
//                  polls: on FT232H and FT2232H bits are
//                  clocked by MPSSE's clock-data commands when SK, DI and DO
//                  are on the MPSSE's TCK, TDI and TDO pins (ADBUS0-2), else
//                  as pin changes like the register path's; on the FT232R as
//                  synchronous bit-bang bytes, in whole USB packets within
//                  its transmit buffer; it starts from the registers' copy
//                  of the data register and leaves it where it left the
//                  lines
//
// Each transfer's answers come back in one bulk IN where the device allows
// it, and the device stays open from the first transfer to the end of the
// run: one USB session. The chip's minimum times are kept on the device
// itself: the host's holds say nothing about when the device moves its
// pins.
namespace platform {

namespace {

constexpr int kFtdiVendor = 0x0403;

struct ChipRow {
  ftdi_chip_type type;
  int product;
  const char* name;
  bool mpsse;
};
constexpr ChipRow kChips[] = {
    {TYPE_232H, 0x6014, "FT232H", true},
    {TYPE_2232H, 0x6010, "FT2232H", true},
    {TYPE_R, 0x6001, "FT232R", false},
};
}  // namespace

std::vector<UsbDevice> ftdi_usb_devices() {
  std::vector<UsbDevice> devices;
  for (const ChipRow& c : kChips) devices.push_back({kFtdiVendor, static_cast<std::uint16_t>(c.product), c.name});
  return devices;
}

namespace {

const ChipRow* chip_of_type(int type) {
  for (const ChipRow& c : kChips)
    if (c.type == type) return &c;
  return nullptr;
}
const ChipRow* chip_of_product(int product) {
  for (const ChipRow& c : kChips)
    if (c.product == product) return &c;
  return nullptr;
}

constexpr const char* kUnsupportedType =
    "not an FT232H, FT2232H or FT232R: the adapter needs one of those (MPSSE or synchronous bit-bang)";
constexpr const char* kByBusPrefix = "d:";
constexpr const char* kNotFtdiAtBus =
    "nothing with FTDI's own IDs at that bus and address; d:BUS/DEV opens only such a device, another is named by "
    "i:VID:PID";
constexpr const char* kNotFtdiVendor =
    "the vendor ID is not FTDI's 0403, and libftdi would take whatever device matches from its own driver (a "
    "keyboard's, a disk's); a board that carries an FTDI chip under its own vendor ID is opened with ,other-vendor "
    "after its description (--ftdi=i:VID:PID,other-vendor)";
// ADBUS0-7 and ACBUS0-7.
constexpr int kFtdiPins = 16;
constexpr const char* kDescriptionForms = " (i:VID:PID[:INDEX], s:VID:PID:SERIAL, d:BUS/DEV)";

// The number at `at` as libftdi reads it (decimal, 0x hex or 0 octal), `at`
// moved past it; false where there is none.
bool take_number(const char*& at, int base) {
  char* end = nullptr;
  errno = 0;
  static_cast<void>(std::strtoul(at, &end, base));
  if (end == at || errno != 0) return false;
  at = end;
  return true;
}

// Whether an i:VID:PID... or s:VID:PID:... description names a vendor
// other than FTDI's, its number read as libftdi reads it (decimal, 0x hex
// or 0 octal). One libftdi cannot read is left to it to name.
bool names_another_vendor(const std::string& description) {
  if (description.size() < 2 || (description[0] != 'i' && description[0] != 's') || description[1] != ':') return false;
  const char* const start = description.c_str() + 2;
  char* end = nullptr;
  errno = 0;
  const unsigned long vendor = std::strtoul(start, &end, 0);
  if (end == start || *end != ':' || errno != 0) return false;
  return vendor != static_cast<unsigned long>(kFtdiVendor);
}

// The device as its problems name it: "FTDI device (i:0x1234:0x6014)".
std::string device_name(const std::string& description) {
  return description.empty() ? "FTDI device" : "FTDI device (" + description + ")";
}

// The FT232R's answers go to the host when 62 are waiting or the latency
// timer runs out, as sync bit-bang has no send-immediate: at 1 ms, the
// shortest, a round trip is about 1 ms.
constexpr unsigned char kSyncLatencyMs = 1;
// A line change lasts this long on the device before the next one: the
// longest of the chip's minimum times (SK high, SK low, CS low, status valid).
constexpr std::uint64_t kStepNs = std::max({kMinSkNs, kMinCsLowNs, kMinStatusValidNs});

// MPSSE (FTDI AN_108).
constexpr unsigned char kSetLow = 0x80, kGetLow = 0x81, kSetHigh = 0x82, kGetHigh = 0x83;
constexpr unsigned char kLoopbackOff = 0x85, kDivisor = 0x86, kSendImmediate = 0x87;
constexpr unsigned char kDivideBy5On = 0x8B, kThreePhaseOff = 0x8D;
constexpr unsigned char kBadCommandReply = 0xFA, kSyncProbe = 0xAA;
// Clock data, MSB first, DI out on the falling edge (set up a half period
// before SK rises), DO in on the falling edge (the 93C66 moves DO after SK
// rises): bytes, and bits (a count of 1 to 8).
constexpr unsigned char kClockBytesInOut = 0x35, kClockBitsInOut = 0x37;
constexpr unsigned char kClockBytesOut = 0x11, kClockBitsOut = 0x13;
// 12 MHz (the 60 MHz master clock divided by 5) / (1 + 11) / 2: SK 1 us high
// and 1 us low, the fastest the chip's kMinSkNs allows.
constexpr unsigned kMpsseDivisorValue = 11;
constexpr std::uint64_t kMpsseHalfNs = 1000;
static_assert(kMpsseHalfNs >= kMinSkNs && kMpsseHalfNs >= kMinDiSetupNs);
constexpr std::uint64_t kMpsseCommandByteNs = 17;  // one cycle of the 60 MHz master clock
constexpr int kSetCommandBytes = 3;
// A set-data-bits command repeated this often lasts kStepNs from the pins'
// change (its first command's) to the next step's, and to a read of the pins
// after it (which the device makes before the command that moves them
// again): one command more than the bare time needs.
constexpr int kStepRepeats = static_cast<int>((kStepNs + kMpsseCommandByteNs * kSetCommandBytes - 1) /
                                              (kMpsseCommandByteNs * kSetCommandBytes)) +
                             1;
// The answers one transfer asks for, within the device's transmit buffer
// (1 KB on the FT232H, the smallest), so that it never stalls its commands
// and one bulk IN brings them all.
constexpr std::size_t kMpsseAnswerLimit = 1024;
// Every MPSSE transfer ends its answers with a send-immediate, which sends
// them at once; the latency timer would send what the device holds
// whenever it runs out, cutting an answer that takes longer than it into
// several bulk INs (a 256-word READ clocks for 8 ms). Longer than the
// longest answer's clocking: one bulk IN a transfer.
constexpr std::uint64_t kMpsseLongestAnswerNs = kMpsseAnswerLimit * 8 * 2 * kMpsseHalfNs;
constexpr unsigned char kMpsseLatencyMs = static_cast<unsigned char>(kMpsseLongestAnswerNs / 1'000'000 + 2);
static_assert(kMpsseLongestAnswerNs / 1'000'000 + 2 <= 255, "the latency timer's range is 1-255 ms");

// Synchronous bit-bang (FT232R): one byte a step. How long a byte lasts at
// a baud rate is disputed: FTDI documents a bit-bang clock of 16 x the baud
// rate the chip holds; measurements on FT232R boards give 4, 8, 16 and 32
// times it, and the R's errata (TN_120) pulses longer than they should be
// (doc/adapters.md has the sources). libftdi multiplies a rate given in a
// bit-bang mode by 4 (ftdi_set_baudrate) and sets the nearest divisor of
// the R's 3 MHz in eighths. The rate is set so that even at 32 x a byte
// lasts kStepNs: at FTDI's 16 x it lasts twice that.
constexpr int kLibftdiBitbangFactor = 4;
constexpr int kFastestBitbangFactor = 32;
constexpr int kSyncBaud = static_cast<int>(1'000'000'000 / (kStepNs * kFastestBitbangFactor * kLibftdiBitbangFactor));
constexpr std::uint64_t kRBaseBaud = 3'000'000;
// The baud rate the chip holds for kSyncBaud: 3 MHz over the divisor
// nearest in eighths, as libftdi's ftdi_to_clkbits chooses it.
constexpr std::uint64_t kSyncChipBaud =
    kRBaseBaud * 8 /
    ((kRBaseBaud * 8 + kSyncBaud * kLibftdiBitbangFactor / 2) / (std::uint64_t{kSyncBaud} * kLibftdiBitbangFactor));
static_assert(kSyncChipBaud * kFastestBitbangFactor * kStepNs <= 1'000'000'000,
              "a bit-bang byte lasts a step at the fastest clock any source gives");
// The FT232R's answers go in USB packets of 62 bytes (and two of status):
// a full one at once, the rest of one only when the latency timer runs out
// (FTDI's AN232B-04), a millisecond more. So every transfer's answer is
// whole packets (the last byte repeated, the pins held), and a round trip
// takes as many as fit the transmit buffer the samples wait in, 256 bytes
// (the datasheet's FIFO TX buffer): 4 packets, 248 bytes.
constexpr std::size_t kSyncPacket = 62;
constexpr std::size_t kSyncTransmitBuffer = 256;
constexpr std::size_t kSyncChunk = kSyncTransmitBuffer / kSyncPacket * kSyncPacket;
constexpr int kBitbangPins = 8;

// A USB round trip takes at least this long; a ready poll times out only
// after as many polls as would take the time-out at it (and the host's
// clock has seen it too).
constexpr std::uint64_t kRoundTripFloorNs = 125'000;
// A read that brings nothing for this long: the device does not answer.
constexpr std::uint64_t kNoAnswerNs = 2'000'000'000;

constexpr std::uint8_t kCsDataBit = kDataCs, kSkDataBit = kDataSk, kDiDataBit = kDataDi;

// Data register `data` with `bits` high or low.
constexpr std::uint8_t with(std::uint8_t data, std::uint8_t bits, bool high) {
  return static_cast<std::uint8_t>(high ? (data | bits) : (data & ~bits));
}

// The clock the trace reads while the bus's line changes are reported to
// it: the times the device makes them at.
class TraceClock : public Clock {
 public:
  std::uint64_t at = 0;
  std::uint64_t now_ns() override { return at; }
  void delay_ms(unsigned) override {}
  void hold_ns(std::uint32_t) override {}
};

// The devices this run holds open (their bus and address), which a listing
// of the devices plugged in reports as usable without opening them again:
// the device stays open from the first transfer to the end of the run.
struct HeldDevice {
  int bus, address;
};
std::vector<HeldDevice>& held_devices() {
  static std::vector<HeldDevice> held;
  return held;
}
bool held_here(int bus, int address) {
  return std::any_of(held_devices().begin(), held_devices().end(),
                     [&](const HeldDevice& d) { return d.bus == bus && d.address == address; });
}

// Why libftdi's open of `name` returned `code` (its text `text`).
PortDiagnosis open_problem(int code, const std::string& text, const std::string& name) {
  switch (code) {
    case -3: return diagnose(PortProblem::kFtdiNotFound, name, {{}, {}, text});
    case -4: return diagnose(PortProblem::kFtdiPermission, name, {{}, {}, text});
    case -5: return diagnose(PortProblem::kFtdiBusy, name, {{}, {}, text});
    case -11: return diagnose(PortProblem::kFtdiUnsupported, name, {{}, {}, text + kDescriptionForms});
    default: return diagnose(PortProblem::kOther, name, {{}, {}, text});
  }
}

// The device and its queue: the lines for the adapter's registers
// (LinePorts over it), and the operations of its own line bus, which are
// told the data register they leave the lines at.
class FtdiDevice : public LineDriver {
 public:
  FtdiDevice(std::string description, const LineMap& map, bool any_vendor)
      : description_(std::move(description)), map_(map), any_vendor_(any_vendor) {
    name_ = device_name(description_);
    if (const auto pins = ftdi_pins_problem(map_)) fail(PortProblem::kFtdiUnsupported, *pins);
    clocked_ = map_[AdapterLine::kSk] == kMpsseTck && map_[AdapterLine::kDi] == kMpsseTdi &&
               map_[AdapterLine::kDo] == kMpsseTdo;
  }
  ~FtdiDevice() override { close(); }
  FtdiDevice(const FtdiDevice&) = delete;
  FtdiDevice& operator=(const FtdiDevice&) = delete;

  // --- LineDriver: the register path ---

  // The device open and set up for the adapter, its outputs at
  // `high_outputs`.
  bool acquire(std::uint64_t high_outputs) override {
    if (failure_) return false;
    if (ctx_) {
      // Open since an earlier transfer: this one's first write tells
      // whether it is still plugged in.
      resumed_ = true;
      if (levels_ != static_cast<std::uint16_t>(high_outputs)) {
        levels_ = static_cast<std::uint16_t>(high_outputs);
        queue_step(false, 0);
      }
      return true;
    }
    levels_ = static_cast<std::uint16_t>(high_outputs);
    ctx_ = ftdi_new();
    if (!ctx_) {
      fail(PortProblem::kOther, "libftdi could not start (no USB access: libusb_init failed, or no memory)");
      return false;
    }
    // The kernel's serial driver, where it had the interface, has it back
    // when the run lets the device go (libusb's auto-detach), its tty with it.
    ctx_->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    ftdi_set_interface(ctx_, INTERFACE_A);
    if (!open_device() || !set_up()) {
      close();
      return false;
    }
    return true;
  }

  // A data register write that moves pins: queued, a step of its own.
  void set(std::uint64_t mask, std::uint64_t levels) override {
    levels_ = static_cast<std::uint16_t>((levels_ & ~mask) | (levels & mask));
    queue_step(false, 0);
  }

  // A status read: the queue sent with the sample, in one round trip.
  std::uint64_t get(std::uint64_t mask) override {
    const std::size_t at = sample(false, 0);
    if (!send()) return ~std::uint64_t{0};
    return samples_.at(at) & mask;
  }

  // Between transfers the device stays open, its outputs where the link
  // left them: the next transfer goes on in the same session, without the
  // opening's reset and set-up. It is closed at the end of the run. A
  // transfer cut short may have left CS or SK high: CS goes low first,
  // which ends whatever instruction the chip is in, then SK.
  void release() override {
    if (!ctx_) return;
    for (const AdapterLine line : {AdapterLine::kCs, AdapterLine::kSk})
      if (levels_ & pin_of(line)) {
        levels_ = static_cast<std::uint16_t>(levels_ & ~pin_of(line));
        queue_step(false, 0);
      }
    send();
  }

  std::optional<std::string> failure() const override {
    return failure_ ? std::optional<std::string>(failure_->text) : std::nullopt;
  }
  bool failure_reached_nothing() const override {
    const ProblemRow* row = failure_ ? problem_row(failure_->problem) : nullptr;
    return row && row->reached_nothing;
  }
  // The failure as its problems table names it.
  const std::optional<PortDiagnosis>& problem() const { return failure_; }
  const std::string& name() const { return name_; }

  // --- The line bus's operations, the device held ---

  // The pins at the levels of data register `data`, for kStepNs.
  void step(std::uint8_t data) {
    levels_ = pins(data);
    queue_step(true, data);
  }

  // `count` bits of `value`, MSB first, on DI with a clock of SK each (DI
  // set, SK high, SK low) from data register `data`; with `read`, DO
  // sampled on each. The data register after.
  std::uint8_t clock(std::uint8_t data, std::uint32_t value, int count, bool read) {
    const bool secret = secret_now_;
    const auto bit_at = [&](int k) { return ((value >> (count - 1 - k)) & 1u) != 0; };
    if (!(mpsse() && clocked_)) {
      for (int k = 0; k < count; ++k) {
        data = with(data, kDiDataBit, bit_at(k));
        data = with(data, kSkDataBit, false);
        step(data);
        data = with(data, kSkDataBit, true);
        step(data);
        // Taken at the end of SK high; told to the trace after SK falls, as
        // the register accesses it stands for read DO.
        if (read) deferred_sample_ = Event{true, data, sample(false, data), 0, false};
      }
      data = with(data, kSkDataBit, false);
      step(data);
      return data;
    }
    // For the trace: the register accesses the clocked bits stand for.
    const std::size_t first = next_sample();
    for (int k = 0; k < count; ++k) {
      data = with(data, kDiDataBit, bit_at(k));
      data = with(data, kSkDataBit, false);
      events_.push_back({false, data, 0, device_ns_, secret});
      data = with(data, kSkDataBit, true);
      events_.push_back({false, data, 0, device_ns_ + kMpsseHalfNs, secret});
      data = with(data, kSkDataBit, false);
      device_ns_ += 2 * kMpsseHalfNs;
      events_.push_back({false, data, 0, device_ns_, secret});
      if (read) events_.push_back({true, data, first + static_cast<std::size_t>(k), device_ns_, secret});
    }
    // The pins the MPSSE leaves, for the steps after.
    levels_ = pins(data);
    // The next command comes a command's time after the last edge.
    device_ns_ += kMpsseCommandByteNs * kSetCommandBytes;
    // Whole bytes, then the bits left.
    for (int k = 0; k < count;) {
      const int n = std::min(8, count - k);
      const auto bits = static_cast<unsigned char>(((value >> (count - k - n)) << (8 - n)) & 0xFF);
      if (read) {
        reserve_answer(1);
        pending_.push_back({Decode::kBits, n});
      }
      if (n == 8)
        out_.insert(out_.end(), {read ? kClockBytesInOut : kClockBytesOut, 0, 0, bits});
      else
        out_.insert(out_.end(), {read ? kClockBitsInOut : kClockBitsOut, static_cast<unsigned char>(n - 1), bits});
      k += n;
    }
    return data;
  }

  // A 16-bit word clocked in for each of `words`, set at the next flush();
  // the data register after.
  std::uint8_t clock_in(std::uint8_t data, std::span<std::uint16_t> words) {
    const std::size_t first = next_sample();
    for (std::size_t w = 0; w < words.size(); ++w) data = clock(data, 0, 16, true);
    wanted_words_.push_back({first, words});
    return data;
  }

  void sample_do(std::uint8_t data, bool& high) { wanted_levels_.push_back({sample(true, data), &high}); }

  // With `held` (the device held), the queue sent and the samples asked
  // for since the last flush set.
  bool flush(bool held) {
    const bool ok = held && send();
    if (ok) {
      for (const WantedWords& w : wanted_words_)
        for (std::size_t n = 0; n < w.into.size(); ++n) {
          std::uint16_t word = 0;
          for (std::size_t b = 0; b < 16; ++b)
            if (do_high(w.first_sample + n * 16 + b)) word = static_cast<std::uint16_t>(word | (0x8000u >> b));
          w.into[n] = word;
        }
      for (const WantedLevel& w : wanted_levels_) *w.high = do_high(w.sample);
    }
    wanted_words_.clear();
    wanted_levels_.clear();
    return ok;
  }

  // One sample a round trip, until ready, the time-out or a failure; the
  // front end draws meanwhile, as no register access makes it draw.
  // On the FT232R each round trip's samples are a window that fills its
  // packets (the pins held, CS high, no instruction: a busy chip is sent
  // none), so that the cycle's end is seen in the round trip it falls in
  // rather than the next: a round trip costs a USB frame however many
  // samples it brings.
  LineBus::Ready poll_ready(std::uint8_t data, std::uint64_t least_ns) {
    tick_frontend();
    RealClock host;
    const std::uint64_t start = host.now_ns();
    const std::uint64_t polls_for_timeout = least_ns / kRoundTripFloorNs + 1;
    for (std::uint64_t polls = 1;; ++polls) {
      const std::size_t samples = mpsse() ? 1 : std::max<std::size_t>(kSyncChunk - 1 - out_.size() % kSyncChunk, 1);
      const std::size_t first = sample(true, data);
      for (std::size_t n = 1; n < samples; ++n) {
        queue_step(false, 0);
        sample(true, data);
      }
      if (!send()) return LineBus::Ready::kFailed;
      for (std::size_t n = 0; n < samples; ++n)
        if (do_high(first + n)) return LineBus::Ready::kReady;
      if (polls >= polls_for_timeout && host.now_ns() - start >= least_ns) return LineBus::Ready::kTimedOut;
    }
  }

  void secret(bool on) { secret_now_ = on; }

  // The device closed: between transfers, at the end, and after a failure.
  // Its pins stay as the last transfer left them, the outputs driven (CS
  // and SK low: the link ends each instruction so, and LinePorts::release
  // lowers them, CS first, after one cut short) and the inputs inputs:
  // libftdi's close releases the USB interface with no request to the chip,
  // which keeps its mode and pins. Made inputs (a bit mode reset, or a
  // set-pins command of inputs) they would float up together through the
  // adapter's pull-ups, CS with SK and DI, a clock the chip may take. What
  // is still queued is dropped.
  void close() {
    if (!ctx_) return;
    ftdi_usb_close(ctx_);
    ftdi_free(ctx_);
    ctx_ = nullptr;
    if (held_) {
      auto& held = held_devices();
      const auto at = std::find_if(held.begin(), held.end(), [this](const HeldDevice& d) {
        return d.bus == held_->bus && d.address == held_->address;
      });
      if (at != held.end()) held.erase(at);
      held_.reset();
    }
    out_.clear();
    pending_.clear();
    sync_samples_.clear();
    samples_.clear();
    events_.clear();
    wanted_words_.clear();
    wanted_levels_.clear();
  }

 private:
  static constexpr std::uint16_t kDataAddress = kFirstPortBase + kDataOffset;
  static constexpr std::uint16_t kStatusAddress = kFirstPortBase + kStatusOffset;

  // One trace record of a line change or a status read the device makes.
  struct Event {
    bool status;
    std::uint8_t data;   // the data register: at the change, or when the sample was taken
    std::size_t sample;  // the sample, for a status read
    std::uint64_t device_ns;
    bool secret;
  };
  // How the answer bytes of a transfer become samples.
  enum class Decode { kPins, kBits };
  struct Pending {
    Decode decode;
    int count;  // kBits: how many bits, MSB first in one answer byte
  };

  // --- Pins ---

  std::uint16_t pins(std::uint8_t data) const { return static_cast<std::uint16_t>(output_levels(map_, data)); }
  std::uint16_t outputs() const { return static_cast<std::uint16_t>(line_mask(map_, LineDirection::kOutput)); }
  bool do_high(std::size_t at) const { return (samples_.at(at) & do_pin_high()) != 0; }

  // --- The queue ---

  bool mpsse() const { return chip_ && chip_->mpsse; }

  void set_pins_command(std::uint16_t levels) {
    const std::uint16_t dir = outputs();
    out_.insert(out_.end(),
                {kSetLow, static_cast<unsigned char>(levels & 0xFF), static_cast<unsigned char>(dir & 0xFF)});
    if (dir > 0xFF)
      out_.insert(out_.end(),
                  {kSetHigh, static_cast<unsigned char>(levels >> 8), static_cast<unsigned char>(dir >> 8)});
  }

  // The pins at levels_ for kStepNs; `traced`: a change to data register
  // `data` for the trace.
  void queue_step(bool traced, std::uint8_t data) {
    if (traced) events_.push_back({false, data, 0, device_ns_, secret_now_});
    if (deferred_sample_) {
      events_.push_back({true, deferred_sample_->data, deferred_sample_->sample, device_ns_, secret_now_});
      deferred_sample_.reset();
    }
    device_ns_ += kStepNs;
    if (mpsse()) {
      for (int n = 0; n < kStepRepeats; ++n) set_pins_command(levels_);
    } else {
      out_.push_back(static_cast<unsigned char>(levels_));
    }
  }

  // A sample of the input pins at the end of the last step; its index.
  // `traced`: a status read for the trace, with data register `data`.
  std::size_t sample(bool traced, std::uint8_t data) {
    const std::size_t at = next_sample();
    if (traced) events_.push_back({true, data, at, device_ns_, secret_now_});
    if (mpsse()) {
      reserve_answer(inputs_high() ? 2 : 1);
      out_.push_back(kGetLow);
      if (inputs_high()) out_.push_back(kGetHigh);
      pending_.push_back({Decode::kPins, 1});
    } else {
      // Sync bit-bang answers each byte with the pins just before it: the
      // sample of this step comes with the next byte.
      sync_samples_.push_back(out_.size());
    }
    return at;
  }

  bool inputs_high() const { return line_mask(map_, LineDirection::kInput) > 0xFF; }

  // The index the next sample will have.
  std::size_t next_sample() const {
    std::size_t n = samples_.size() + sync_samples_.size();
    for (const Pending& p : pending_) n += p.decode == Decode::kBits ? static_cast<std::size_t>(p.count) : 1;
    return n;
  }

  // Room in this transfer for `bytes` more answer bytes, else the queue is
  // sent first.
  void reserve_answer(std::size_t bytes) {
    if (answer_bytes() + bytes > kMpsseAnswerLimit) send();
  }
  std::size_t answer_bytes() const {
    std::size_t n = 0;
    for (const Pending& p : pending_) n += p.decode == Decode::kPins && inputs_high() ? 2 : 1;
    return n;
  }

  // --- Transfers ---

  // Sends the queue and reads what it asks for; the samples taken. False
  // when the device failed.
  bool send() {
    if (failure_ || !ctx_) return false;
    const bool ok = mpsse() ? send_mpsse() : send_sync();
    out_.clear();
    pending_.clear();
    sync_samples_.clear();
    report();
    return ok && !failure_;
  }

  bool send_mpsse() {
    if (out_.empty()) return true;
    const std::size_t answers = answer_bytes();
    if (answers > 0) out_.push_back(kSendImmediate);
    if (!write_all(out_.data(), out_.size())) return false;
    std::vector<unsigned char> answer(answers);
    if (!read_all(answer.data(), answer.size())) return false;
    std::size_t at = 0;
    for (const Pending& p : pending_) {
      if (p.decode == Decode::kPins) {
        std::uint16_t v = answer[at++];
        if (inputs_high()) v = static_cast<std::uint16_t>(v | (answer[at++] << 8));
        samples_.push_back(v);
        continue;
      }
      const unsigned char byte = answer[at++];
      // Bits shift in from bit 0: the first of n is bit n - 1.
      for (int b = p.count - 1; b >= 0; --b)
        samples_.push_back(static_cast<std::uint16_t>((byte >> b) & 1u ? do_pin_high() : 0));
    }
    return true;
  }

  std::uint16_t pin_of(AdapterLine line) const { return static_cast<std::uint16_t>(1u << *map_[line]); }

  std::uint16_t do_pin_high() const { return static_cast<std::uint16_t>(1u << *map_[AdapterLine::kDo]); }

  bool send_sync() {
    if (out_.empty() && sync_samples_.empty()) return true;
    // The sample of the last byte comes with one more, at the same levels;
    // and as many as make whole packets.
    if (!sync_samples_.empty() && sync_samples_.back() >= out_.size())
      out_.push_back(static_cast<unsigned char>(levels_));
    while (out_.size() % kSyncPacket != 0) out_.push_back(static_cast<unsigned char>(levels_));
    std::vector<unsigned char> answer(out_.size());
    for (std::size_t at = 0; at < out_.size(); at += kSyncChunk) {
      const std::size_t n = std::min(kSyncChunk, out_.size() - at);
      if (!write_all(out_.data() + at, n) || !read_all(answer.data() + at, n)) return false;
    }
    for (const std::size_t byte : sync_samples_) samples_.push_back(answer[byte]);
    return true;
  }

  bool write_all(const unsigned char* data, std::size_t size) {
    const int n = ftdi_write_data(ctx_, data, static_cast<int>(size));
    if (n == static_cast<int>(size)) {
      resumed_ = false;
      return true;
    }
    const std::string why = n < 0 ? ftdi_get_error_string(ctx_) : "a write was cut short";
    // The first write of a transfer on a device open since the last one:
    // nothing of this transfer reached it.
    if (resumed_) {
      fail(PortProblem::kFtdiUnplugged, why);
      close();
    } else {
      gone(why);
    }
    return false;
  }

  bool read_all(unsigned char* into, std::size_t size) {
    // A bulk IN ends at a short packet or once it has what it asked for: one
    // asked for the answer's packets ends with the last of them, without
    // waiting for a short one (the latency timer's) after whole packets.
    const auto packet = static_cast<std::size_t>(ctx_->max_packet_size);
    if (packet > 2) {
      const std::size_t packets = (size + packet - 3) / (packet - 2);
      if (ftdi_read_data_set_chunksize(ctx_, static_cast<unsigned>(std::max<std::size_t>(packets, 1) * packet)) < 0) {
        gone(ftdi_get_error_string(ctx_));
        return false;
      }
    }
    RealClock host;
    const std::uint64_t start = host.now_ns();
    std::size_t got = 0;
    while (got < size) {
      const int n = ftdi_read_data(ctx_, into + got, static_cast<int>(size - got));
      if (n < 0) {
        gone(ftdi_get_error_string(ctx_));
        return false;
      }
      got += static_cast<std::size_t>(n);
      if (n == 0 && host.now_ns() - start > kNoAnswerNs) {
        gone("no answer from the device");
        return false;
      }
    }
    return true;
  }

  // The trace gets the bus's line changes as the register accesses they
  // stand for, at the times the device makes them.
  void report() {
    PortObserver* observer = installed().observer;
    if (!observer || events_.empty()) {
      events_.clear();
      return;
    }
    Services with_times = installed();
    TraceClock times;
    with_times.clock = &times;
    const std::uint64_t base = std::max(installed().clock ? installed().clock->now_ns() : 0, trace_end_ns_);
    const Services previous = install(with_times);
    bool secret = false;
    // Up to the first sample not taken yet (a transfer sent while the rest
    // of its instruction was still being queued).
    std::size_t done = 0;
    for (; done < events_.size(); ++done) {
      const Event& e = events_[done];
      if (e.status && e.sample >= samples_.size()) break;
      times.at = base + (e.device_ns - events_.front().device_ns);
      if (e.secret != secret) observer->secret(secret = e.secret);
      if (e.status)
        observer->access('R', 8, kStatusAddress, line_status(map_, samples_[e.sample], e.data));
      else
        observer->access('W', 8, kDataAddress, e.data);
    }
    if (secret) observer->secret(false);
    if (done > 0) trace_end_ns_ = times.at + kStepNs;
    install(previous);
    // The accesses that come next are recorded at the host's times: it waits
    // until the device's would have passed, as it does on the hardware.
    if (Clock* host = installed().clock)
      while (host->now_ns() < trace_end_ns_)
        host->hold_ns(static_cast<std::uint32_t>(std::min<std::uint64_t>(trace_end_ns_ - host->now_ns(), 1'000'000)));
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(done));
  }

  // --- The device ---

  void fail(PortProblem problem, const std::string& detail) {
    if (!failure_) failure_ = diagnose(problem, name_, {{}, {}, detail});
  }
  void gone(const std::string& why) {
    fail(PortProblem::kFtdiGone, why);
    close();
  }

  // By the description, or the first FT232H, FT2232H or FT232R found (then
  // by its bus and address after, so that each opening is of the same one).
  bool open_device() {
    if (names_by_bus(description_)) return open_by_bus();
    if (!description_.empty()) {
      if (!any_vendor_ && names_another_vendor(description_)) {  // a run refuses it before (ftdi_vendor_refusal)
        fail(PortProblem::kFtdiUnsupported, kNotFtdiVendor);
        return false;
      }
      const int r = ftdi_usb_open_string(ctx_, description_.c_str());
      if (r < 0) return open_failed(r);
      chip_ = chip_of_type(ctx_->type);
      if (!chip_) {
        fail(PortProblem::kFtdiUnsupported, kUnsupportedType);
        return false;
      }
      return true;
    }
    ftdi_device_list* list = nullptr;
    const int count = ftdi_usb_find_all(ctx_, &list, 0, 0);
    libusb_device* chosen = nullptr;
    std::string seen;
    for (ftdi_device_list* d = list; d; d = d->next) {
      libusb_device_descriptor desc{};
      if (libusb_get_device_descriptor(d->dev, &desc) != 0) continue;
      char id[32];
      std::snprintf(id, sizeof id, "%04x:%04x", desc.idVendor, desc.idProduct);
      if (desc.idVendor == kFtdiVendor && chip_of_product(desc.idProduct)) {
        chosen = d->dev;
        chip_ = chip_of_product(desc.idProduct);
        char where[32];
        std::snprintf(where, sizeof where, "d:%u/%u", libusb_get_bus_number(d->dev), libusb_get_device_address(d->dev));
        description_ = where;
        name_ = std::string("FTDI ") + chip_->name + " (" + description_ + ")";
        break;
      }
      seen += (seen.empty() ? "" : ", ") + std::string(id);
    }
    int r = -3;
    if (chosen) r = ftdi_usb_open_dev(ctx_, chosen);
    ftdi_list_free(&list);
    if (!chosen) {
      fail(PortProblem::kFtdiNotFound,
           count <= 0 ? "no FTDI device is plugged in" : "no FT232H, FT2232H or FT232R; there is " + seen);
      return false;
    }
    return r < 0 ? open_failed(r) : true;
  }

  // d:BUS/DEV names whatever is plugged in there, and libftdi's open of it
  // takes its interface from the driver that holds it (a keyboard's, a
  // disk's) before anything is asked of it: only a device that FTDI's own
  // IDs list is opened so.
  bool open_by_bus() {
    const char* const bus_text = description_.c_str() + std::strlen(kByBusPrefix);
    char* slash = nullptr;
    char* end = nullptr;
    const unsigned long bus = std::strtoul(bus_text, &slash, 10);
    const unsigned long address = *slash == '/' ? std::strtoul(slash + 1, &end, 10) : 0;
    if (slash == bus_text || *slash != '/' || end == slash + 1)
      return open_failed(ftdi_usb_open_string(ctx_, description_.c_str()));  // libftdi names the format
    ftdi_device_list* list = nullptr;
    libusb_device* found = nullptr;
    if (ftdi_usb_find_all(ctx_, &list, 0, 0) > 0)
      for (ftdi_device_list* d = list; d && !found; d = d->next)
        if (libusb_get_bus_number(d->dev) == bus && libusb_get_device_address(d->dev) == address) found = d->dev;
    const int r = found ? ftdi_usb_open_dev(ctx_, found) : 0;
    ftdi_list_free(&list);
    if (!found) {
      // Found there at the first opening: it has been unplugged since.
      if (opened_before_)
        fail(PortProblem::kFtdiUnplugged, "nothing is at " + description_ + " any more");
      else
        fail(PortProblem::kFtdiNotFound, kNotFtdiAtBus);
      return false;
    }
    if (r < 0) return open_failed(r);
    chip_ = chip_of_type(ctx_->type);
    if (!chip_) fail(PortProblem::kFtdiUnsupported, kUnsupportedType);
    return chip_ != nullptr;
  }

  bool open_failed(int code) {
    // A device opened before that is not found again, or whose libusb_open
    // fails (libftdi's -4, whatever libusb said: LIBUSB_ERROR_NO_DEVICE for
    // one that is gone), was unplugged since.
    if (opened_before_ && (code == -3 || code == -4)) fail(PortProblem::kFtdiUnplugged, ftdi_get_error_string(ctx_));
    if (!failure_) failure_ = open_problem(code, ftdi_get_error_string(ctx_), name_);
    return false;
  }

  bool control(int result, const char* what) {
    if (result >= 0) return true;
    gone(std::string(what) + ": " + ftdi_get_error_string(ctx_));
    return false;
  }

  bool set_up() {
    opened_before_ = true;
    if (libusb_device* dev = libusb_get_device(ctx_->usb_dev)) {
      held_ = HeldDevice{libusb_get_bus_number(dev), libusb_get_device_address(dev)};
      held_devices().push_back(*held_);
    }
    name_ = std::string("FTDI ") + chip_->name + " (" + description_ + ")";
    if (!chip_->mpsse && ((outputs() | line_mask(map_, LineDirection::kInput)) >> kBitbangPins) != 0) {
      fail(PortProblem::kFtdiUnsupported, "the FT232R bit-bangs only pins 0-7 (D0-D7)");
      return false;
    }
    // No bit mode reset on the way: it would make the pins inputs (a UART's
    // pins, high) between two transfers. Each mode is entered straight from
    // whatever the chip is in, the outputs driven from their levels as the
    // last transfer left them (low), and set to the data register's at once.
    if (!control(ftdi_usb_reset(ctx_), "reset") || !control(ftdi_tcioflush(ctx_), "flush") ||
        !control(ftdi_set_latency_timer(ctx_, chip_->mpsse ? kMpsseLatencyMs : kSyncLatencyMs), "latency timer"))
      return false;
    if (!chip_->mpsse) {
      // The rate once in bit-bang mode, where libftdi scales it (before, the
      // chip would move a byte every 4 steps). The first bytes hold the
      // outputs before anything moves them; their answers are the pins
      // before, which nobody asks for.
      if (!control(ftdi_set_bitmode(ctx_, static_cast<unsigned char>(outputs()), BITMODE_SYNCBB), "bit mode") ||
          !control(ftdi_set_baudrate(ctx_, kSyncBaud), "bit-bang rate"))
        return false;
      // A packet of them, whose answer goes at once; with CS high, the
      // first with CS still low, so that CS rises after the others.
      std::vector<unsigned char> first(kSyncPacket, static_cast<unsigned char>(levels_));
      first.front() = static_cast<unsigned char>(levels_ & ~pin_of(AdapterLine::kCs));
      std::vector<unsigned char> ignored(kSyncPacket);
      return write_all(first.data(), first.size()) && read_all(ignored.data(), ignored.size());
    }
    if (!control(ftdi_set_bitmode(ctx_, static_cast<unsigned char>(outputs() & 0xFF), BITMODE_MPSSE), "MPSSE mode"))
      return false;
    // In step with the MPSSE: a bad command comes back as 0xFA and itself.
    const unsigned char probe[] = {kSyncProbe, kSendImmediate};
    unsigned char reply[2] = {};
    if (!write_all(probe, sizeof probe) || !read_all(reply, sizeof reply)) return false;
    if (reply[0] != kBadCommandReply || reply[1] != kSyncProbe) {
      gone("the MPSSE did not answer as it should");
      return false;
    }
    out_.insert(out_.end(), {kDivideBy5On, kDivisor, static_cast<unsigned char>(kMpsseDivisorValue & 0xFF),
                             static_cast<unsigned char>(kMpsseDivisorValue >> 8), kThreePhaseOff, kLoopbackOff});
    // The outputs driven from here on: held a step, so that CS, low only
    // now, stays low for kMinCsLowNs before it rises; CS last, a step after
    // the others, when the data register has it high.
    if (levels_ & pin_of(AdapterLine::kCs))
      for (int n = 0; n < kStepRepeats; ++n)
        set_pins_command(static_cast<std::uint16_t>(levels_ & ~pin_of(AdapterLine::kCs)));
    for (int n = 0; n < kStepRepeats; ++n) set_pins_command(levels_);
    const bool ok = write_all(out_.data(), out_.size());
    out_.clear();
    return ok;
  }

  std::string description_;
  std::string name_;
  LineMap map_;
  bool any_vendor_;  // ,other-vendor: an i: or s: description of another vendor's ID is opened too
  bool clocked_ = false;
  bool opened_before_ = false;      // opened in an earlier transfer of this run
  std::optional<HeldDevice> held_;  // where the open device is, in held_devices()
  bool resumed_ = false;            // open since an earlier transfer, nothing written in this one yet
  ftdi_context* ctx_ = nullptr;
  const ChipRow* chip_ = nullptr;
  std::uint16_t levels_ = 0;  // the output pins as the queue leaves them
  std::optional<PortDiagnosis> failure_;
  std::vector<unsigned char> out_;
  std::vector<Pending> pending_;
  std::vector<std::size_t> sync_samples_;  // the bytes whose answers are samples
  std::vector<std::uint16_t> samples_;     // the input pins
  std::vector<Event> events_;
  std::uint64_t device_ns_ = 0;
  std::uint64_t trace_end_ns_ = 0;
  bool secret_now_ = false;
  std::optional<Event> deferred_sample_;  // a status read the trace gets after the next step's change
  // What the link asked to sample since the last flush(), and where it goes.
  struct WantedWords {
    std::size_t first_sample;
    std::span<std::uint16_t> into;
  };
  struct WantedLevel {
    std::size_t sample;
    bool* high;
  };
  std::vector<WantedWords> wanted_words_;
  std::vector<WantedLevel> wanted_levels_;
};

// The adapter's registers over the device's lines, and its bus of the
// EEPROM's lines queued on the same device: each bus operation goes from
// the data register's copy and leaves it where the lines are.
class FtdiPorts : public LinePorts, public LineBus, public PortProblems {
 public:
  FtdiPorts(std::unique_ptr<FtdiDevice> device, const LineMap& map) : LinePorts(std::move(device), map) {}
  // Closed as it stands: what is still queued goes nowhere.
  ~FtdiPorts() override { device().close(); }
  FtdiPorts(const FtdiPorts&) = delete;
  FtdiPorts& operator=(const FtdiPorts&) = delete;

  void set_line(BusLine line, bool high) override {
    if (hold()) step(with(data(), data_bit(line), high));
  }

  // The three lines in one step.
  void deselect() override {
    if (hold()) step(with(data(), kCsDataBit | kDiDataBit | kSkDataBit, false));
  }

  void clock_out(std::uint32_t value, int width) override {
    if (hold()) moved_to(device().clock(data(), value, width, false));
  }

  void clock_in(std::span<std::uint16_t> words) override {
    if (!words.empty() && hold()) moved_to(device().clock_in(data(), words));
  }

  void sample_do(bool& high) override {
    if (hold()) device().sample_do(data(), high);
  }

  bool flush() override {
    const bool held = hold();
    return device().flush(held);
  }

  Ready poll_ready(int /*least_samples*/, std::uint64_t least_ns) override {
    return hold() ? device().poll_ready(data(), least_ns) : Ready::kFailed;
  }

  void secret(bool on) override { device().secret(on); }

  // Only a wired loop can fail to answer: without one the adapter is taken as present.
  std::optional<std::string> silent_adapter_text() const override {
    return silent_adapter_line(device().name(), lines(), [](int pin) { return "pin " + std::to_string(pin); });
  }

  const std::optional<PortDiagnosis>& problem() const { return device().problem(); }

 private:
  FtdiDevice& device() const { return static_cast<FtdiDevice&>(driver()); }

  void step(std::uint8_t data) {
    moved_to(data);
    device().step(data);
  }

  static constexpr std::uint8_t data_bit(BusLine line) {
    switch (line) {
      case BusLine::kCs: return kCsDataBit;
      case BusLine::kSk: return kSkDataBit;
      case BusLine::kDi: return kDiDataBit;
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<PortIo> open_ftdi_ports(const std::string& description, const LineMap& lines, bool any_vendor) {
  return std::make_unique<FtdiPorts>(std::make_unique<FtdiDevice>(description, lines, any_vendor), lines);
}

std::optional<PortDiagnosis> ftdi_problem(PortIo& ports) {
  const auto* ftdi = dynamic_cast<FtdiPorts*>(&ports);
  return ftdi ? ftdi->problem() : std::nullopt;
}

namespace {

// Whether a kernel driver (ftdi_sio) is bound to the device's interface
// `n`; false where libusb cannot tell.
bool serial_driver_has(libusb_device* device, int n) {
  libusb_device_handle* handle = nullptr;
  if (libusb_open(device, &handle) != 0) return false;
  const bool bound = libusb_kernel_driver_active(handle, n) == 1;
  libusb_close(handle);
  return bound;
}

}  // namespace

std::vector<FtdiReport> list_ftdi_devices() {
  std::vector<FtdiReport> reports;
  ftdi_context* ctx = ftdi_new();
  if (!ctx) return reports;
  ftdi_device_list* list = nullptr;
  if (ftdi_usb_find_all(ctx, &list, 0, 0) > 0) {
    for (ftdi_device_list* d = list; d; d = d->next) {
      libusb_device_descriptor desc{};
      if (libusb_get_device_descriptor(d->dev, &desc) != 0) continue;
      FtdiReport r;
      r.vid = desc.idVendor;
      r.pid = desc.idProduct;
      const ChipRow* chip = chip_of_product(desc.idProduct);
      r.type = chip ? chip->name : "";
      r.bus = libusb_get_bus_number(d->dev);
      r.address = libusb_get_device_address(d->dev);
      char serial[128] = {};
      if (ftdi_usb_get_strings2(ctx, d->dev, nullptr, 0, nullptr, 0, serial, sizeof serial) == 0) r.serial = serial;
      char where[32];
      std::snprintf(where, sizeof where, "d:%u/%u", static_cast<unsigned>(r.bus), static_cast<unsigned>(r.address));
      const int interfaces = chip && chip->type == TYPE_2232H ? 2 : 1;
      for (int n = 0; n < interfaces; ++n) {
        r.interface = static_cast<char>('A' + n);
        r.problem.reset();
        ftdi_context* probe = ftdi_new();
        if (!probe) break;
        ftdi_set_interface(probe, n == 0 ? INTERFACE_A : INTERFACE_B);
        const std::string name = std::string("FTDI ") + (chip ? chip->name : "device") + " (" + where + ")";
        // Interface A of the device this run holds open is the adapter's.
        if (n == 0 && held_here(r.bus, r.address)) {
          ftdi_free(probe);
          r.may_open = true;
          reports.push_back(r);
          continue;
        }
        // An interface the kernel's serial driver has is not taken from it
        // to be listed: its tty (a /dev/ttyUSB port) may be in use.
        if (serial_driver_has(d->dev, n)) {
          ftdi_free(probe);
          r.serial_driver = true;
          r.may_open = true;
          reports.push_back(r);
          continue;
        }
        probe->module_detach_mode = DONT_DETACH_SIO_MODULE;
        const int opened = ftdi_usb_open_dev(probe, d->dev);
        if (opened == 0)
          ftdi_usb_close(probe);
        else
          r.problem = open_problem(opened, ftdi_get_error_string(probe), name);
        if (!chip && !r.problem) r.problem = diagnose(PortProblem::kFtdiUnsupported, name, {{}, {}, kUnsupportedType});
        r.may_open = opened == 0;
        ftdi_free(probe);
        reports.push_back(r);
      }
    }
  }
  ftdi_list_free(&list);
  ftdi_free(ctx);
  return reports;
}

bool names_by_bus(const std::string& description) { return description.rfind(kByBusPrefix, 0) == 0; }

std::optional<std::string> ftdi_vendor_refusal(const std::string& description, bool any_vendor) {
  if (any_vendor || !names_another_vendor(description)) return std::nullopt;
  return device_name(description) + ": " + kNotFtdiVendor;
}

std::optional<std::string> ftdi_description_problem(const std::string& description) {
  if (description.empty()) return std::nullopt;
  const char* at = description.c_str() + 2;
  bool whole = false;
  if (names_by_bus(description)) {
    // d:BUS/DEV, decimal, and nothing after it.
    whole = std::isdigit(static_cast<unsigned char>(*at)) && take_number(at, 10) && *at++ == '/' &&
            std::isdigit(static_cast<unsigned char>(*at)) && take_number(at, 10) && *at == '\0';
  } else if (description.rfind("i:", 0) == 0) {
    // i:VID:PID[:INDEX]
    whole = take_number(at, 0) && *at++ == ':' && take_number(at, 0) &&
            (*at == '\0' || (*at++ == ':' && take_number(at, 0) && *at == '\0'));
  } else if (description.rfind("s:", 0) == 0) {
    // s:VID:PID:SERIAL, the serial all that follows.
    whole = take_number(at, 0) && *at++ == ':' && take_number(at, 0) && *at == ':';
  }
  if (whole) return std::nullopt;
  return "'" + description + "': illegal description format" + kDescriptionForms;
}

std::optional<std::string> ftdi_pins_problem(const LineMap& lines) {
  for (const AdapterLineRow& row : kAdapterLineRows)
    if (lines[row.line] && *lines[row.line] >= kFtdiPins)
      return std::string("line ") + row.name + "=" + std::to_string(*lines[row.line]) +
             ": an FTDI device has pins 0-15 (ADBUS0-7, ACBUS0-7)";
  return std::nullopt;
}

}  // namespace platform
