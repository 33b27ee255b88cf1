// The virtual pager's 93C66, driven bit by bit as a datasheet describes the
// three-wire protocol, independently of the program's own EEPROM link.
#include "bench/eeprom_93c66.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using bench::Eeprom93C66;

// Drives the chip's pins directly, 1 us per line change unless told.
class Wire {
 public:
  explicit Wire(Eeprom93C66& chip, std::uint64_t step_ns = 1000) : chip_(chip), step_ns_(step_ns) {}

  void set(bool cs, bool sk, bool di) {
    cs_ = cs;
    sk_ = sk;
    di_ = di;
    t_ += step_ns_;
    chip_.drive(cs_, sk_, di_, t_);
  }
  void select() { set(true, false, false); }
  void deselect() { set(false, false, false); }
  // One clock pulse with DI at `bit`; DO as seen after the falling edge.
  bool clock(bool bit) {
    set(cs_, false, bit);
    set(cs_, true, bit);
    set(cs_, false, bit);
    return chip_.data_out(t_);
  }
  void send(unsigned value, int bits) {
    for (int b = bits - 1; b >= 0; --b) clock((value >> b) & 1u);
  }
  std::uint16_t receive() {
    std::uint16_t v = 0;
    for (int b = 0; b < 16; ++b) v = static_cast<std::uint16_t>((v << 1) | (clock(false) ? 1 : 0));
    return v;
  }
  // Start bit, opcode and address in one instruction.
  void instruction(unsigned opcode, unsigned address) {
    select();
    send(0b1, 1);
    send(opcode, 2);
    send(address, 8);
  }
  std::uint16_t read(unsigned address) {
    instruction(0b10, address);
    const std::uint16_t v = receive();
    deselect();
    return v;
  }
  void ewen() { instruction(0b00, 0xC0), deselect(); }
  void ewds() { instruction(0b00, 0x00), deselect(); }
  void write(unsigned address, std::uint16_t v) {
    instruction(0b01, address);
    send(v, 16);
    deselect();
  }
  bool status() {  // CS high again: DO is ready (1) or busy (0) once 1 us has passed
    select();
    wait_ns(1000);
    return chip_.data_out(t_);
  }
  void wait_ns(std::uint64_t ns) { t_ += ns; }
  bool do_now() const { return chip_.data_out(t_); }

 private:
  Eeprom93C66& chip_;
  std::uint64_t step_ns_;
  bool cs_ = false, sk_ = false, di_ = false;
  std::uint64_t t_ = 0;
};

class Eeprom93C66Test : public ::testing::Test {
 protected:
  Eeprom93C66 chip;
  Wire wire{chip};
};

TEST_F(Eeprom93C66Test, ReadGivesADummyZeroThenTheWordHighBitFirstAndGoesOnSequentially) {
  chip.words()[5] = 0x8001;
  chip.words()[6] = 0x1234;
  wire.instruction(0b10, 5);
  EXPECT_FALSE(wire.do_now());  // the dummy 0 after the last address bit
  EXPECT_EQ(wire.receive(), 0x8001);
  EXPECT_EQ(wire.receive(), 0x1234);  // sequential read, no dummy bit between words
  wire.deselect();
  EXPECT_TRUE(wire.do_now());  // DO is not driven with CS low
}

// SK high and low must last 1 us each: a clock that is too fast garbles the
// instruction, so a read gives nothing and a write programs nothing.
TEST(Eeprom93C66Timing, AClockFasterThanTheMinimumSkHighAndLowIsNotTaken) {
  struct Case {
    std::uint64_t step_ns;
    bool taken;
  };
  for (const Case c : {Case{1000, true}, Case{2000, true}, Case{999, false}, Case{100, false}}) {
    Eeprom93C66 chip;
    chip.words()[7] = 0x1234;
    Wire wire(chip, c.step_ns);
    SCOPED_TRACE(c.step_ns);
    EXPECT_EQ(wire.read(7) == 0x1234, c.taken);
    wire.ewen();
    wire.write(9, 0x0000);
    EXPECT_EQ(chip.words()[9] == 0x0000, c.taken);
    EXPECT_EQ(chip.sk_violations() == 0, c.taken);
  }
}

// The chip's lines driven with each interval of the datasheets' slowest
// parts (1.8 V) chosen: SK high and low, CS low between instructions, CS
// set-up before the first SK rise, DI set-up before each SK rise, and the
// time from CS rising to a valid ready or busy on DO. DI is set `di_setup`
// before each rising edge, whether CS has risen by then or not.
struct LineTimes {
  std::uint64_t sk_high = 1000, sk_low = 1000, cs_low = 1000, cs_setup = 200, di_setup = 400, status = 1000;
};

class TimedWire {
 public:
  TimedWire(Eeprom93C66& chip, const LineTimes& times) : chip_(chip), times_(times) {}

  // CS low for cs_low, then high with the `count` bits of `value` clocked in.
  void instruction(std::uint64_t value, int count) {
    struct Change {
      std::uint64_t t;
      int line;  // 0 CS, 1 SK, 2 DI
      bool level;
    };
    std::vector<Change> changes;
    const std::uint64_t cs_rise = t_ + times_.cs_low;
    changes.push_back({cs_rise, 0, true});
    std::uint64_t rise = cs_rise + times_.cs_setup;
    for (int b = count - 1; b >= 0; --b) {
      changes.push_back({rise - times_.di_setup, 2, ((value >> b) & 1u) != 0});
      changes.push_back({rise, 1, true});
      changes.push_back({rise + times_.sk_high, 1, false});
      rise += times_.sk_high + times_.sk_low;
    }
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.t < b.t; });
    for (const Change& c : changes) {
      lines_[c.line] = c.level;
      t_ = c.t;
      drive();
    }
  }
  // 16 more pulses, DO sampled after each falling edge.
  std::uint16_t receive() {
    std::uint16_t v = 0;
    for (int b = 0; b < 16; ++b) {
      t_ += times_.sk_low;
      lines_[1] = true;
      drive();
      t_ += times_.sk_high;
      lines_[1] = false;
      drive();
      v = static_cast<std::uint16_t>((v << 1) | (chip_.data_out(t_) ? 1 : 0));
    }
    return v;
  }
  void deselect() {
    t_ += times_.sk_low;
    lines_[0] = false;
    drive();
  }
  // CS high after cs_low, DO sampled `status` later: true is ready.
  bool poll() {
    t_ += times_.cs_low;
    lines_[0] = true;
    drive();
    t_ += times_.status;
    return chip_.data_out(t_);
  }
  void wait_ns(std::uint64_t ns) { t_ += ns; }

 private:
  void drive() { chip_.drive(lines_[0], lines_[1], lines_[2], t_); }
  Eeprom93C66& chip_;
  LineTimes times_;
  bool lines_[3] = {false, false, false};
  std::uint64_t t_ = 10'000;
};

// Each minimum time cut short by 1 ns is counted as its own kind, and the
// chip misbehaves as a real one may: an instruction clocked too soon is not
// taken; a ready poll sampled too soon sees the pull-up, as if ready.
TEST(Eeprom93C66Timing, EachMinimumTimeCutShortIsCountedAndMisleadsTheChip) {
  using V = Eeprom93C66::Violation;
  struct Case {
    const char* name;
    LineTimes times;
    std::optional<V> kind;  // the one kind counted; none at the minimum times
    bool written, read, poll_ready;
  };
  const auto with = [](std::uint64_t LineTimes::*field, std::uint64_t ns) {
    LineTimes t;
    t.*field = ns;
    return t;
  };
  const std::vector<Case> cases = {
      {"every time at its minimum", LineTimes{}, std::nullopt, true, true, false},
      {"SK high 999 ns", with(&LineTimes::sk_high, 999), V::kSkHighLow, false, false, true},
      {"SK low 999 ns", with(&LineTimes::sk_low, 999), V::kSkHighLow, false, false, true},
      {"CS low 999 ns (the read comes 3 ms after the poll)", with(&LineTimes::cs_low, 999), V::kCsLow, false, true,
       true},
      {"CS set-up 199 ns", with(&LineTimes::cs_setup, 199), V::kCsSetup, false, false, true},
      {"DI set-up 399 ns", with(&LineTimes::di_setup, 399), V::kDiSetup, false, false, true},
      {"ready poll 999 ns after CS rose", with(&LineTimes::status, 999), V::kEarlyStatus, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eeprom93C66 chip;
    chip.words()[7] = 0x1234;
    TimedWire wire(chip, c.times);
    wire.instruction(0b1'00'1100'0000, 11);  // EWEN
    wire.deselect();
    wire.instruction(0b1'01'0000'1001'0000'0000'0000'0000, 27);  // WRITE 0x0000 to word 9
    wire.deselect();
    EXPECT_EQ(wire.poll(), c.poll_ready);  // the 3 ms cycle has just begun: busy
    wire.deselect();
    wire.wait_ns(3'000'000);
    wire.instruction(0b1'10'0000'0111, 11);  // READ word 7
    EXPECT_EQ(wire.receive() == 0x1234, c.read);
    wire.deselect();
    EXPECT_EQ(chip.words()[9] == 0x0000, c.written);
    for (const V kind : {V::kSkHighLow, V::kCsLow, V::kCsSetup, V::kDiSetup, V::kEarlyStatus})
      EXPECT_EQ(chip.violations(kind) > 0, c.kind == kind) << static_cast<int>(kind);
    EXPECT_EQ(chip.timing_violations() > 0, c.kind.has_value());
  }
}

TEST_F(Eeprom93C66Test, FreshChipIsErasedAndRefusesWritesUntilEwen) {
  EXPECT_EQ(wire.read(0), 0xFFFF);
  EXPECT_EQ(wire.read(255), 0xFFFF);
  wire.write(3, 0x0000);
  EXPECT_EQ(chip.words()[3], 0xFFFF);
  EXPECT_TRUE(wire.status());  // no cycle was started: not busy
}

TEST_F(Eeprom93C66Test, WriteIsSelfTimedWithBusyThenReadyOnDo) {
  chip.set_write_cycle_ns(3'000'000);
  wire.ewen();
  EXPECT_TRUE(chip.write_enabled());
  wire.write(0x42, 0x5AA5);
  EXPECT_EQ(chip.words()[0x42], 0x5AA5);
  EXPECT_FALSE(wire.status());  // busy
  wire.wait_ns(2'900'000);
  EXPECT_FALSE(wire.do_now());
  wire.wait_ns(200'000);
  EXPECT_TRUE(wire.do_now());  // ready
  wire.deselect();
  EXPECT_EQ(wire.read(0x42), 0x5AA5);
  wire.ewds();
  EXPECT_FALSE(chip.write_enabled());
  wire.write(0x42, 0x0000);
  EXPECT_EQ(chip.words()[0x42], 0x5AA5);
}

TEST_F(Eeprom93C66Test, ABusyChipTakesNoInstruction) {
  wire.ewen();
  wire.write(1, 0x1111);
  wire.write(2, 0x2222);  // sent during the first word's cycle
  EXPECT_EQ(chip.words()[2], 0xFFFF);
}

TEST_F(Eeprom93C66Test, EraseEralAndWral) {
  chip.set_write_cycle_ns(0);
  wire.ewen();
  wire.instruction(0b00, 0x40);  // WRAL
  wire.send(0xA5A5, 16);
  wire.deselect();
  for (auto w : chip.words()) ASSERT_EQ(w, 0xA5A5);
  wire.instruction(0b11, 7);  // ERASE word 7
  wire.deselect();
  EXPECT_EQ(chip.words()[7], 0xFFFF);
  EXPECT_EQ(chip.words()[8], 0xA5A5);
  wire.instruction(0b00, 0x80);  // ERAL
  wire.deselect();
  for (auto w : chip.words()) ASSERT_EQ(w, 0xFFFF);
}

TEST_F(Eeprom93C66Test, LeadingZerosAndClocksWithCsLowAreIgnored) {
  chip.words()[9] = 0x0F0F;
  wire.deselect();
  wire.send(0b11000001001, 11);  // a READ of word 9, but with CS low
  wire.select();
  wire.send(0b000, 3);  // leading zeros before the start bit
  wire.send(0b110, 3);
  wire.send(9, 8);
  EXPECT_EQ(wire.receive(), 0x0F0F);
  wire.deselect();
}

TEST_F(Eeprom93C66Test, AnInstructionCutShortByCsLowWritesNothing) {
  wire.ewen();
  wire.instruction(0b01, 4);
  wire.send(0x12, 8);  // only half the data
  wire.deselect();
  EXPECT_EQ(chip.words()[4], 0xFFFF);
}

TEST_F(Eeprom93C66Test, TakeChangedReportsChangesOnce) {
  EXPECT_FALSE(chip.take_changed());
  chip.set_write_cycle_ns(0);
  wire.ewen();
  wire.write(0, 0x0001);
  EXPECT_TRUE(chip.take_changed());
  EXPECT_FALSE(chip.take_changed());
  wire.write(0, 0x0001);  // the same value again
  EXPECT_FALSE(chip.take_changed());
}

TEST_F(Eeprom93C66Test, NeverReadyStaysBusyAndProgramsNothing) {
  chip.faults().never_ready = true;
  wire.ewen();
  wire.write(0, 0x0000);
  wire.wait_ns(1'000'000'000);
  EXPECT_FALSE(wire.status());
  EXPECT_EQ(chip.words()[0], 0xFFFF);
}

TEST_F(Eeprom93C66Test, WriteProtectedRefusesEwen) {
  chip.faults().write_protected = true;
  wire.ewen();
  EXPECT_FALSE(chip.write_enabled());
  wire.write(0, 0x0000);
  EXPECT_EQ(chip.words()[0], 0xFFFF);
}

TEST_F(Eeprom93C66Test, StuckDoOverridesEverything) {
  chip.words()[0] = 0x1234;
  chip.faults().do_fault = Eeprom93C66::DoFault::kStuckLow;
  EXPECT_EQ(wire.read(0), 0x0000);
  chip.faults().do_fault = Eeprom93C66::DoFault::kStuckHigh;
  EXPECT_EQ(wire.read(0), 0xFFFF);
}

TEST_F(Eeprom93C66Test, PulledOutAfterNWordsAnswersNothingMore) {
  chip.set_write_cycle_ns(0);
  chip.faults().pulled_out_after = 2;
  wire.ewen();
  wire.write(0, 0x0000);
  wire.write(1, 0x0001);
  wire.write(2, 0x0002);  // the pager is gone
  EXPECT_FALSE(chip.present());
  EXPECT_EQ(chip.words()[1], 0x0001);
  EXPECT_EQ(chip.words()[2], 0xFFFF);
  EXPECT_EQ(wire.read(0), 0xFFFF);  // DO reads high with nothing behind it
}

TEST_F(Eeprom93C66Test, AFlippedBitOnDoCorruptsOnlyTheReadOutsItIsSetFor) {
  chip.words()[10] = 0x0000;
  chip.faults().flip = Eeprom93C66::BitFlip{10, 3, 2};
  EXPECT_EQ(wire.read(9), 0xFFFF);
  EXPECT_EQ(wire.read(10), 0x0008);
  EXPECT_EQ(wire.read(10), 0x0008);
  EXPECT_EQ(wire.read(10), 0x0000);  // passed
  EXPECT_EQ(chip.words()[10], 0x0000);
}

// The line changes no instruction makes are recorded by kind: CS and SK
// rising in one change, and SK moving while CS is high before an
// instruction's start bit or after its last bit. Whole instructions, the
// last bit's SK fall, a ready poll, SK moving with CS low and CS falling
// together with SK are none of them.
TEST(Eeprom93C66Lines, TheLineChangesNoInstructionMakesAreRecordedByKind) {
  using F = Eeprom93C66::LineFault;
  struct Case {
    const char* name;
    void (*lines)(Wire&);
    int together, outside;
  };
  const std::vector<Case> cases = {
      {"EWEN, WRITE with its ready poll, READ, EWDS",
       [](Wire& w) {
         w.ewen();
         w.instruction(0b01, 9);
         w.send(0x1234, 16);
         w.deselect();
         w.status();
         w.deselect();
         w.wait_ns(3'000'000);
         w.read(9);
         w.ewds();
       },
       0, 0},
      {"SK moving with CS low", [](Wire& w) { w.set(false, true, true), w.set(false, false, true); }, 0, 0},
      {"CS falling with SK",
       [](Wire& w) { w.instruction(0b10, 0), w.set(true, true, false), w.set(false, false, false); }, 0, 0},
      {"the pins floating up together, then driven low together",
       [](Wire& w) { w.set(true, true, true), w.set(false, false, false); }, 1, 0},
      {"floating up twice",
       [](Wire& w) { w.set(true, true, true), w.deselect(), w.set(true, true, false), w.deselect(); }, 2, 0},
      {"CS up, then SK up with DI low: a leading zero no instruction sends",
       [](Wire& w) { w.set(true, false, false), w.set(true, true, false), w.deselect(); }, 0, 1},
      {"a clock after EWEN's last bit, before CS falls",
       [](Wire& w) { w.instruction(0b00, 0xC0), w.clock(true), w.deselect(); }, 0, 2},
      {"SK high after a WRITE's last data bit",
       [](Wire& w) {
         w.ewen();
         w.instruction(0b01, 3);
         w.send(0x00FF, 16);
         w.set(true, true, false);
         w.deselect();
       },
       0, 1},
      {"a clock during a ready poll",
       [](Wire& w) {
         w.ewen();
         w.write(4, 0);
         w.status();
         w.set(true, true, false), w.set(true, false, false);
         w.deselect();
       },
       0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eeprom93C66 chip;
    Wire wire(chip);
    c.lines(wire);
    EXPECT_EQ(chip.line_faults(F::kCsSkRoseTogether), c.together);
    EXPECT_EQ(chip.line_faults(F::kSkOutsideInstruction), c.outside);
    EXPECT_EQ(chip.line_faults(), c.together + c.outside);
  }
}

}  // namespace
