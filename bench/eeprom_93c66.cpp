#include "bench/eeprom_93c66.h"

namespace bench {

namespace {
constexpr int kHeaderBits = 2 + 8;  // opcode and address
}

Eeprom93C66::Eeprom93C66() { words_.fill(0xFFFF); }

bool Eeprom93C66::take_changed() {
  const bool c = changed_;
  changed_ = false;
  return c;
}

bool Eeprom93C66::busy(std::uint64_t now_ns) const { return cycle_hung_ || now_ns < cycle_end_ns_; }

void Eeprom93C66::word_transferred() {
  ++transferred_;
  if (faults_.pulled_out_after && transferred_ >= *faults_.pulled_out_after) present_ = false;
}

int Eeprom93C66::timing_violations() const {
  int all = 0;
  for (const int n : violations_) all += n;
  return all;
}

void Eeprom93C66::garble(Violation kind) {
  ++violations_[static_cast<std::size_t>(kind)];
  state_ = State::kDone;
  span_ = Span::kInside;  // the clocks that follow are the garbled instruction's
}

void Eeprom93C66::complete(State next) {
  state_ = next;
  span_ = Span::kLastBitHigh;
}

void Eeprom93C66::sk_while_selected(bool sk_high, bool di) {
  const auto fault = [this] { ++line_faults_[static_cast<std::size_t>(LineFault::kSkOutsideInstruction)]; };
  switch (span_) {
    case Span::kBeforeStart:
      if (!(sk_high && di)) fault();  // else the start bit: the instruction begins
      return;
    case Span::kLastBitHigh:
      if (sk_high)
        fault();
      else
        span_ = Span::kAfter;  // the fall that ends the last bit
      return;
    case Span::kAfter: fault(); return;
    case Span::kDeselected:
    case Span::kInside: return;
  }
}

void Eeprom93C66::drive(bool cs, bool sk, bool di, std::uint64_t now_ns) {
  if (faults_.pulled_out_after && transferred_ >= *faults_.pulled_out_after) present_ = false;
  if (!present_) return;
  const bool cs_rose = cs && !cs_;
  const bool cs_fell = !cs && cs_;
  const bool sk_rose = sk && !sk_;
  const bool sk_moved = sk != sk_;
  if (di != di_) last_di_edge_ns_ = now_ns;
  if (cs_rose && sk_rose) ++line_faults_[static_cast<std::size_t>(LineFault::kCsSkRoseTogether)];
  if (cs && !cs_rose && sk_moved) sk_while_selected(sk, di);
  cs_ = cs;
  sk_ = sk;
  di_ = di;
  const auto sooner = [now_ns](const std::optional<std::uint64_t>& since, std::uint64_t least) {
    return since && now_ns - *since < least;
  };
  if (sk_moved) {
    const bool too_soon = sooner(last_sk_edge_ns_, platform::kMinSkNs);
    last_sk_edge_ns_ = now_ns;
    if (cs && too_soon) {
      garble(Violation::kSkHighLow);
      return;
    }
  }
  if (cs_fell) {
    span_ = Span::kDeselected;
    last_cs_fall_ns_ = now_ns;
    chip_deselected(now_ns);
    return;
  }
  if (cs_rose) {
    cs_rise_ns_ = now_ns;
    state_ = State::kIdle;
    span_ = Span::kBeforeStart;
    if (sooner(last_cs_fall_ns_, platform::kMinCsLowNs)) garble(Violation::kCsLow);
    return;  // an edge of SK in the same write is not a clock of the new instruction
  }
  if (!cs || !sk_rose) return;
  if (now_ns - cs_rise_ns_ < platform::kMinCsSetupNs) {
    garble(Violation::kCsSetup);
    return;
  }
  if (sooner(last_di_edge_ns_, platform::kMinDiSetupNs)) {
    garble(Violation::kDiSetup);
    return;
  }
  rising_edge(di, now_ns);
}

void Eeprom93C66::rising_edge(bool di, std::uint64_t now_ns) {
  switch (state_) {
    case State::kIdle:
      if (!di) return;  // leading zeros before the start bit
      if (busy(now_ns)) {
        ++busy_instructions_;
        state_ = State::kDone;  // a busy chip takes no instruction
        span_ = Span::kInside;
        return;
      }
      status_shown_ = false;
      state_ = State::kHeader;
      span_ = Span::kInside;
      bits_ = 0;
      shift_ = 0;
      return;
    case State::kHeader: {
      shift_ = (shift_ << 1) | (di ? 1u : 0u);
      if (++bits_ < kHeaderBits) return;
      const unsigned opcode = (shift_ >> 8) & 0x3;
      address_ = static_cast<std::uint8_t>(shift_ & 0xFF);
      bits_ = 0;
      data_ = 0;
      switch (opcode) {
        case 0b10:  // READ: the dummy 0 follows the last address bit
          state_ = State::kReadOut;
          out_bit_ = -1;
          out_level_ = false;
          words_out_ = 0;
          return;
        case 0b01:
          op_ = Op::kWrite;
          state_ = State::kDataIn;
          return;
        case 0b11:
          op_ = Op::kErase;
          complete(State::kArmed);
          return;
        default: break;
      }
      switch (address_ >> 6) {
        case 0b11:
          write_enabled_ = !faults_.write_protected;
          complete(State::kDone);
          return;
        case 0b00:
          write_enabled_ = false;
          complete(State::kDone);
          return;
        case 0b10:
          op_ = Op::kEral;
          complete(State::kArmed);
          return;
        default:
          op_ = Op::kWral;
          state_ = State::kDataIn;
          return;
      }
    }
    case State::kReadOut: {
      if (out_bit_ <= 0) {
        if (out_bit_ == 0) {  // sequential read goes on with the next word
          word_transferred();
          address_ = static_cast<std::uint8_t>(address_ + 1);
          ++words_out_;
          if (!present_) return;
        }
        out_bit_ = 15;
      } else {
        --out_bit_;
      }
      bool level = (words_[address_] >> out_bit_) & 1u;
      if (faults_.flip && faults_.flip->word == address_ && faults_.flip->bit == out_bit_) {
        if (faults_.flip->after > 0) {
          --faults_.flip->after;
        } else if (faults_.flip->times > 0) {
          level = !level;
          --faults_.flip->times;
        }
      }
      if (faults_.stops_going_on_after && words_out_ >= *faults_.stops_going_on_after) level = true;
      out_level_ = level;  // a word counts as read once its bit 0 is out
      return;
    }
    case State::kDataIn:
      data_ = static_cast<std::uint16_t>((data_ << 1) | (di ? 1u : 0u));
      if (++bits_ == 16) complete(State::kArmed);
      return;
    case State::kArmed:
    case State::kDone: return;  // clocks after a complete instruction are ignored
  }
}

void Eeprom93C66::chip_deselected(std::uint64_t now_ns) {
  if (state_ == State::kReadOut && out_bit_ == 0) word_transferred();
  if (state_ == State::kArmed && write_enabled_ && present_) {
    if (op_ == Op::kErase || op_ == Op::kEral) data_ = 0xFFFF;
    if (faults_.never_ready) {
      cycle_hung_ = true;
    } else {
      if (op_ == Op::kWrite || op_ == Op::kErase) {
        changed_ |= words_[address_] != data_;
        words_[address_] = data_;
      } else {
        for (auto& w : words_) {
          changed_ |= w != data_;
          w = data_;
        }
      }
      cycle_end_ns_ = now_ns + write_cycle_ns_;
    }
    status_shown_ = true;
    if (op_ == Op::kWrite || op_ == Op::kErase) word_transferred();
  }
  state_ = State::kIdle;
  op_ = Op::kNone;
  out_level_ = true;
}

bool Eeprom93C66::data_out(std::uint64_t now_ns) {
  if (faults_.do_fault == DoFault::kStuckLow) return false;
  if (faults_.do_fault == DoFault::kStuckHigh) return true;
  if (!present_ || !cs_) return true;  // not driven: the open input reads high
  if (state_ == State::kReadOut) return out_level_;
  if (state_ == State::kIdle && status_shown_) {
    if (now_ns - cs_rise_ns_ < platform::kMinStatusValidNs) {
      ++violations_[static_cast<std::size_t>(Violation::kEarlyStatus)];
      return true;  // not driven yet: the pull-up, as if ready
    }
    return !busy(now_ns);
  }
  return true;
}

}  // namespace bench
