// A 93C66 serial EEPROM in 16-bit organisation, as its datasheets describe
// it: 256 words, 8 address bits, instructions READ (10), WRITE (01),
// ERASE (11), EWEN (00 11xxxxxx), EWDS (00 00xxxxxx), ERAL (00 10xxxxxx)
// and WRAL (00 01xxxxxx).
//
// The chip takes DI on the rising edge of SK while CS is high, ignores
// leading zeros before the start bit, answers READ with a dummy 0 and then
// the data (bit 15 first), going on with the next word as long as clocks
// come (sequential read). A write, erase, ERAL or WRAL starts its
// self-timed cycle when CS falls after the instruction is complete; while
// CS is high again and no new start bit has come, DO shows busy (low) until
// the cycle ends, then ready (high). Writes are refused while the write
// enable latch is clear, which it is at power-up. Outside READ and status,
// DO is not driven and reads high through the adapter.
//
// The chip keeps the minimum times of adapters/eeprom_timing.h and counts
// each line change that comes sooner, by kind:
//   SK high or low shorter than kMinSkNs while CS is high, CS low shorter
//   than kMinCsLowNs before it rises, SK rising sooner than kMinCsSetupNs
//   after CS rose or kMinDiSetupNs after DI moved: the instruction is
//   garbled, and the chip ignores it until CS falls (after a write, its
//   ready poll then shows nothing: DO reads high);
//   DO sampled as ready or busy sooner than kMinStatusValidNs after CS rose:
//   the chip does not drive it yet, so it reads high, as if ready.
//
// It also records the line changes that no instruction makes, which a chip
// may take as one (a start bit, a clock of an instruction it then runs):
//   CS and SK rising in one change (pins floating up together through the
//   adapter's pull-ups): which came first is anyone's guess, and SK after
//   CS is a clock;
//   SK moving while CS is high outside an instruction: before its start bit
//   (a program's instruction begins with it, SK rising with DI high) or
//   after its last bit (once the instruction's bits are complete and SK has
//   fallen after the last of them, the chip waits for CS to fall). A READ
//   goes on while clocks come, so it ends only with CS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "adapters/eeprom_chip.h"
#include "adapters/eeprom_timing.h"

namespace bench {

// The self-timed write cycle the bench's chip takes unless told otherwise
// (--write-cycle-us, the stand-ins' KM7704_*_WRITE_CYCLE_US): 3 ms. The
// benchmarks hold a write to a bound in these cycles; benchmarks/ftdi_speed.sh
// reads the number from this line.
inline constexpr std::uint64_t kWriteCycleNs = 3'000'000;

class Eeprom93C66 {
 public:
  static constexpr int kWords = platform::kChipWords;
  using Words = platform::ChipWords;

  enum class DoFault { kNone, kStuckLow, kStuckHigh };
  struct BitFlip {
    int word;       // the word whose read-out is corrupted
    int bit;        // 0..15
    int times = 1;  // how many read-outs of it are corrupted: a passing disturbance
    int after = 0;  // how many read-outs of it come right before those: a cell that reads wrong now and then
  };
  struct Faults {
    bool never_ready = false;             // no cycle ever ends; nothing is programmed
    bool write_protected = false;         // program enable held low: EWEN is refused
    DoFault do_fault = DoFault::kNone;    // the DO line, as the adapter sees it
    std::optional<int> pulled_out_after;  // words transferred before the pager is pulled out
    std::optional<BitFlip> flip;          // one wrong bit on DO
    // A chip whose sequential read stops short: after this many words of
    // one READ it leaves DO undriven (high, by the adapter's pull-up).
    std::optional<int> stops_going_on_after;
  };

  // The minimum times a line change can fall short of.
  enum class Violation { kSkHighLow, kCsLow, kCsSetup, kDiSetup, kEarlyStatus };
  static constexpr int kViolationKinds = 5;
  // The line changes no instruction makes.
  enum class LineFault { kCsSkRoseTogether, kSkOutsideInstruction };
  static constexpr int kLineFaultKinds = 2;

  Eeprom93C66();

  // The lines as the adapter drives them, at bench time now_ns.
  void drive(bool cs, bool sk, bool di, std::uint64_t now_ns);
  // A sample of DO at bench time now_ns: true is high. A ready poll sampled
  // too soon after CS rose counts as a violation.
  bool data_out(std::uint64_t now_ns);

  Words& words() { return words_; }
  const Words& words() const { return words_; }
  bool write_enabled() const { return write_enabled_; }
  bool present() const { return present_; }
  // The line changes (and DO samples) of one kind that came too soon.
  int violations(Violation kind) const { return violations_[static_cast<std::size_t>(kind)]; }
  // SK edges that came sooner than kMinSkNs after the previous one.
  int sk_violations() const { return violations(Violation::kSkHighLow); }
  // Every kind together.
  int timing_violations() const;
  // The line changes of one kind that no instruction makes, and all of them.
  int line_faults(LineFault kind) const { return line_faults_[static_cast<std::size_t>(kind)]; }
  int line_faults() const {
    return line_faults(LineFault::kCsSkRoseTogether) + line_faults(LineFault::kSkOutsideInstruction);
  }
  // Start bits that came while a cycle ran: instructions the chip ignored.
  int busy_instructions() const { return busy_instructions_; }

  void set_write_cycle_ns(std::uint64_t ns) { write_cycle_ns_ = ns; }
  Faults& faults() { return faults_; }

  // True once a word has changed since the last call.
  bool take_changed();

 private:
  enum class State { kIdle, kHeader, kReadOut, kDataIn, kArmed, kDone };
  enum class Op { kNone, kWrite, kErase, kEral, kWral };
  // Where CS high stands against the instruction it brackets.
  enum class Span { kDeselected, kBeforeStart, kInside, kLastBitHigh, kAfter };

  void rising_edge(bool di, std::uint64_t now_ns);
  void chip_deselected(std::uint64_t now_ns);
  void word_transferred();
  bool busy(std::uint64_t now_ns) const;
  // Counts a violation of `kind` and ignores the instruction until CS falls.
  void garble(Violation kind);
  // The instruction's bits are complete: the chip does `next` and waits for CS low.
  void complete(State next);
  // SK moved to `sk_high` with CS high before and after.
  void sk_while_selected(bool sk_high, bool di);

  Words words_{};
  bool present_ = true;
  bool write_enabled_ = false;
  bool cs_ = false;
  bool sk_ = false;
  bool di_ = false;
  std::optional<std::uint64_t> last_sk_edge_ns_;
  std::optional<std::uint64_t> last_cs_fall_ns_;
  std::optional<std::uint64_t> last_di_edge_ns_;
  std::uint64_t cs_rise_ns_ = 0;
  std::array<int, kViolationKinds> violations_{};
  std::array<int, kLineFaultKinds> line_faults_{};
  Span span_ = Span::kDeselected;
  int busy_instructions_ = 0;

  State state_ = State::kIdle;
  Op op_ = Op::kNone;
  int bits_ = 0;
  std::uint32_t shift_ = 0;
  std::uint8_t address_ = 0;
  std::uint16_t data_ = 0;
  int out_bit_ = -1;   // -1: the dummy 0; 15..0: data bit on DO
  int words_out_ = 0;  // the words the running READ has given
  bool out_level_ = true;

  bool status_shown_ = false;  // a cycle ran since the last start bit
  std::uint64_t cycle_end_ns_ = 0;
  bool cycle_hung_ = false;
  std::uint64_t write_cycle_ns_ = kWriteCycleNs;
  int transferred_ = 0;
  bool changed_ = false;
  Faults faults_{};
};

}  // namespace bench
