// Whole 93C66 instructions, for a back end that can clock them faster than
// the program's register accesses do (a USB adapter, whose every round
// trip costs more than a whole instruction). A PortIo offers one through
// eeprom_bus(); the EEPROM link then sends its reads and writes through it
// and keeps every other guarantee itself.
//
// Each call starts and ends with CS, SK and DI low, keeps the chip's
// minimum times (adapters/eeprom_timing.h) and brings the data register as
// the PortIo presents it to the same levels. A call that fails (the device
// went away) returns so and leaves the PortIo's failure() set: the link
// takes that as a failed transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace platform {

class EepromBus {
 public:
  virtual ~EepromBus() = default;

  // One READ instruction from word `first`, clocking into.size() words in
  // sequence (the chip goes on to the next word while SK goes on).
  struct ReadRun {
    std::uint8_t first;
    std::span<std::uint16_t> into;
  };
  // The runs in order, each a READ of its own, as one transfer where the
  // back end can. `secret_word`: the word whose bits a record of the lines
  // must not keep (bracketed with secret_accesses()). False when the bus
  // failed; what was not read is then undefined.
  virtual bool read(std::span<const ReadRun> runs, std::optional<std::uint8_t> secret_word) = 0;

  struct WordWrite {
    std::uint8_t address;
    std::uint16_t value;
  };
  enum class Written { kReady, kTimedOut, kFailed };
  // EWEN, then each word in order: WRITE and its ready poll, which times out
  // only after `ready_timeout_ns`; then EWDS, whatever happened before (but
  // after a failure of the bus). Before word n is sent, `go_on(n)` is asked
  // (a back end that sends several words in one transfer asks for each of
  // them before sending it); when it says no, the write stops before that
  // word. The results: one for each word sent, in order; the write stops
  // after the first that is not kReady.
  virtual std::vector<Written> write(std::span<const WordWrite> words, std::uint64_t ready_timeout_ns,
                                     const std::function<bool(std::size_t)>& go_on,
                                     std::optional<std::uint8_t> secret_word) = 0;
};

}  // namespace platform
