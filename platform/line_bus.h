// The serial EEPROM's lines as the EEPROM link drives them: CS, SK and DI
// out, DO in. The link writes every instruction of the chip itself, bit by
// bit, over this bus; a back end only moves the lines and samples DO.
//
// Two kinds of back end stand behind it:
//
//   register bus  every line step is a register access of its own, made at
//                 once (the parallel port, a GPIO chip, the virtual bench):
//                 a sample's result is there when the call returns
//   batching bus  the steps are queued and go to the device together (an
//                 FTDI adapter: one USB round trip for many operations): a
//                 sample's result is there after the next flush(), and
//                 poll_ready() flushes by itself
//
// So the link asks for results only after a flush(), and writes an
// instruction as a few calls (select, clock out, clock in, deselect)
// rather than as line steps where it may: each call is one command of a
// batching bus.
//
// Every operation keeps the chip's minimum times (adapters/eeprom_timing.h):
// CS rises only once it has been low kMinCsLowNs, SK is high and low
// kMinSkNs each, SK rises kMinCsSetupNs after CS and kMinDiSetupNs after DI,
// and the ready poll samples DO kMinStatusValidNs after CS rises at the
// earliest. The bus keeps them on the time the lines really move at (the
// host's clock for a register bus, the device's for a batching one).
//
// When the bus fails (the device went away), every operation after is void
// and platform::port_failure() says why.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

enum class BusLine : std::uint8_t { kCs, kSk, kDi };

class LineBus {
 public:
  virtual ~LineBus() = default;

  // One line step: `line` to `high` (a step even where it is there already).
  virtual void set_line(BusLine line, bool high) = 0;
  // CS high, once it has been low kMinCsLowNs.
  void select() { set_line(BusLine::kCs, true); }
  // CS low, DI low, SK low: three line steps, in that order (a batching bus
  // may lower them in one).
  virtual void deselect() {
    set_line(BusLine::kCs, false);
    set_line(BusLine::kDi, false);
    set_line(BusLine::kSk, false);
  }

  // The `width` low bits of `value`, most significant first, each by the
  // clocking rule: DI to the bit, SK high, SK low.
  virtual void clock_out(std::uint32_t value, int width) = 0;
  // One 16-bit word into each of `words`, bit 15 first: SK high, SK low,
  // DO sampled after the falling edge, for each bit. The words hold what
  // was sampled after the next flush().
  virtual void clock_in(std::span<std::uint16_t> words) = 0;
  // DO as it is now, into `high`, after the next flush().
  virtual void sample_do(bool& high) = 0;
  // Sends what is queued and takes the samples asked for. False when the
  // bus failed (then what was asked for since the last flush() is not
  // set).
  virtual bool flush() = 0;

  // With CS high after a write's CS fall: samples DO, no sooner than
  // kMinStatusValidNs after CS rose, until it shows ready. It times out
  // only after `least_ns` and, where each sample is one register access,
  // `least_samples` samples (a bus whose every sample is a device round
  // trip counts time alone).
  enum class Ready { kReady, kTimedOut, kFailed };
  virtual Ready poll_ready(int least_samples, std::uint64_t least_ns) = 0;

  // Between secret(true) and secret(false) the steps carry a secret (the
  // pager password word): a record of the lines must not keep it.
  virtual void secret(bool on) = 0;

  // While on, a register bus takes the lines' levels from what it set
  // itself since, instead of reading the register back before each line
  // step: one register access a step instead of two. Off, each step reads
  // the register and writes it back with the one line changed. A batching
  // bus always keeps the levels itself.
  virtual void keep_levels(bool /*on*/) {}
};

}  // namespace platform
