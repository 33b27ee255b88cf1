#include "tests/fuzz/program_check.h"

#include <csignal>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>

#include "adapters/port_addresses.h"
#include "app/main_screen.h"
#include "app/startup.h"
#include "bench/virtual_bench.h"
#include "edit/editing.h"
#include "platform/console.h"
#include "platform/services.h"
#include "record/image_layout.h"
#include "record/read_write.h"
#include "record/working_record.h"

namespace fuzzing {

namespace {

struct InputEnd {};
struct Broken {
  std::string what;
};

[[noreturn]] void broken(const std::string& what) { throw Broken{what}; }

// The record values a read must leave as they were.
struct Untouched {
  std::uint32_t n, r, realert_count, password, lcd0, lcd1, frequency_bits;
  std::uint8_t beep_tone, polarity;
  std::uint32_t message[22][16];
  bool operator==(const Untouched& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

Untouched untouched() {
  Untouched u{};
  u.n = N_Counter;
  u.r = R_Counter;
  u.realert_count = ReAlert_Count;
  u.password = PassWord;
  u.lcd0 = Lcd0_Ctr_Reg;
  u.lcd1 = Lcd1_Ctr_Adc;
  std::memcpy(&u.frequency_bits, &Frequncy, sizeof u.frequency_bits);
  u.beep_tone = code.beep_tone;
  u.polarity = code.polarity;
  std::memcpy(u.message, code.message, sizeof u.message);
  return u;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

class CheckingKeyboard : public platform::Keyboard {
 public:
  CheckingKeyboard(const platform::Console& console, bench::VirtualBench& bench, Outcome& outcome)
      : console_(console), bench_(bench), outcome_(outcome) {}

  void push(int code) { codes_.push_back(code); }
  void contact_breaks() { contact_breaks_ = true; }
  bool last_was_esc_at_main() const { return last_esc_at_main_; }

  // A stop request (Ctrl+C, SIGTERM) that arrives before key read `at`: the
  // program ends there, as the terminal ends it, with 128 + SIGINT.
  void stop_at(int at) { stop_at_ = at; }
  bool stopped() const { return stopped_; }

  int read_code() override {
    ++outcome_.key_reads;
    check();
    if (stop_at_ && outcome_.key_reads == stop_at_) {
      stopped_ = true;
      throw platform::ProgramEnd{128 + SIGINT};
    }
    if (codes_.empty()) throw InputEnd{};
    const int code = codes_.front();
    codes_.pop_front();
    note(code);
    return code;
  }

 private:
  int field_under_cursor() const {
    if (console_.window() != platform::Window{}) return 0;
    for (int f = 1; f <= 11; ++f)
      if (kFieldPositions[f - 1].col == console_.cursor_col() && kFieldPositions[f - 1].row == console_.cursor_row())
        return f;
    return 0;
  }

  void check() {
    if (eepary[8] >> 16) broken("the SPF word has bits above 15: " + std::to_string(eepary[8]));
    // On a port of any speed the chip never sees one of its minimum times
    // cut short, unless its contact broke and came back in the middle of
    // an instruction, as a real contact would.
    if (const int cut = bench_.pager().timing_violations(); cut && !contact_breaks_)
      broken(std::to_string(cut) + " of the chip's minimum times were cut short");
    main_read_ = !expect_scan_ && field_under_cursor() != 0;
    if (main_read_ && entry_field_) {
      const std::uint32_t a = address_member(entry_field_ - 1);
      if (a != 0 && (a < 8 || a > 2097151))
        broken("address entry on field " + std::to_string(entry_field_) + " ended with " + std::to_string(a));
      entry_field_ = 0;
    }
    if (pending_op_ && !expect_scan_) check_result();
  }

  // At the first read after F1 or F4: the status line tells the outcome,
  // unless the pager file could not be saved, which is shown in its place.
  void check_result() {
    const char op = pending_op_;
    pending_op_ = 0;
    const std::string status = console_.row_text(20);
    const auto& pager = bench_.pager().words();
    if (bench_.save_error()) {
      if (!starts_with(status, "   ERROR !  The pager file was not saved: "))
        broken("a save failed but the status line reads '" + status + "'");
      return;
    }
    if (op == 'W') {
      if (starts_with(status, "    Write OK!")) {
        ++outcome_.writes_ok;
        for (int n = 0; n < kImageWords; ++n)
          if (pager[static_cast<std::size_t>(n)] != (eeprom[n] & 0xFFFF))
            broken("Write OK! but pager word " + std::to_string(n) + " is " + std::to_string(pager[n]) + ", sent " +
                   std::to_string(eeprom[n] & 0xFFFF));
      } else if (starts_with(status, "    Write Error!")) {
        ++outcome_.writes_failed;
      } else if (starts_with(status, "    Not The Same Pager!")) {
        // Bits kept from a read, and the pager in the adapter not the one
        // they came from: nothing was written.
        if (pager != before_write_) broken("Not The Same Pager! but the pager was written");
      } else {
        broken("after F1 the status line reads '" + status + "'");
      }
      return;
    }
    if (starts_with(status, "   Read OK !")) {
      ++outcome_.reads_ok;
      for (int n = 0; n < kImageWords; ++n)
        if (eeprom[n] != pager[static_cast<std::size_t>(n)])
          broken("Read OK ! but word " + std::to_string(n) + " differs");
      for (int n = 0; n < 4; ++n)
        if (address_member(n) != decode_address(pager[2 * n], pager[2 * n + 1]))
          broken("Read OK ! with a wrong address");
      if (eepary[8] != pager[8] || eepary[9] != pager[8]) broken("Read OK ! with a wrong SPF word");
      // The re-alert period and the frequency come from the pager; the
      // dividers stay in the image as read, and everything else the read
      // does not decode stays as it was.
      Untouched expected = before_read_;
      const std::uint32_t count = pager[13] & 0xFF;
      if (count == 0 || count == 54 || count == 104) expected.realert_count = count;
      const float khz = frequency_khz(valuex[0]);
      std::memcpy(&expected.frequency_bits, &khz, sizeof expected.frequency_bits);
      if (!(untouched() == expected)) broken("Read OK ! changed what a read does not decode");
      std::int16_t digits[9] = {};
      decode_frequency(pager[10], pager[11], digits);
      for (int p : {0, 1, 2, 4, 5, 6, 7})
        if (console_.cell(29 + p, 13).ch != static_cast<std::uint8_t>("0123456789ABCDEF"[digits[p]]))
          broken("Read OK ! but the Frequency field does not show the pager's frequency");
    } else if (starts_with(status, "   Read Error!")) {
      ++outcome_.reads_failed;
      if (!(untouched() == before_read_)) broken("a failed read changed the record");
    } else {
      broken("after F4 the status line reads '" + status + "'");
    }
  }

  void note(int code) {
    last_esc_at_main_ = main_read_ && code == 27;
    if (expect_scan_) {
      expect_scan_ = false;
      if (scan_at_main_ && code == 0x3B) {
        pending_op_ = 'W';
        before_write_ = bench_.pager().words();
      }
      if (scan_at_main_ && code == 0x3E) {
        pending_op_ = 'R';
        before_read_ = untouched();
      }
      return;
    }
    if (!main_read_) return;
    const int field = field_under_cursor();
    if (code == 0) {
      expect_scan_ = true;
      scan_at_main_ = true;
    } else if (code >= '0' && code <= '9' && field >= 1 && field <= 4) {
      entry_field_ = field;
    }
  }

  const platform::Console& console_;
  bench::VirtualBench& bench_;
  Outcome& outcome_;
  std::deque<int> codes_;
  bool main_read_ = false;
  bool expect_scan_ = false;
  bool scan_at_main_ = false;
  bool last_esc_at_main_ = false;
  int entry_field_ = 0;
  char pending_op_ = 0;
  bool contact_breaks_ = false;
  int stop_at_ = 0;
  bool stopped_ = false;
  Untouched before_read_{};
  bench::Eeprom93C66::Words before_write_{};
};

bench::BenchConfig bench_config(const std::uint8_t* setup) {
  bench::BenchConfig c;
  const int at = setup[0] & 0x03;
  for (auto& p : c.ports) p.adapter = at < 3 && p.base == platform::kPortBases[at];
  c.pager_at = at < 3 ? platform::kPortBases[at] : platform::kFirstPortBase;
  c.pager = (setup[0] & 0x04) == 0;
  c.write_cycle_ns = static_cast<std::uint64_t>(setup[4]) * 50'000;  // 0 to 12.75 ms
  // The port goes away without an error: removed (0x00) or a card gone (0xFF).
  if (setup[5] & 0x10)
    c.port_lost = bench::BenchConfig::PortLoss{static_cast<long>(setup[1]) * 400,
                                               static_cast<std::uint8_t>((setup[5] & 0x20) ? 0xFF : 0x00)};
  // A PCIe card of 100 ns an access instead of a PC printer port.
  if (setup[5] & 0x40) c.access_ns = 100;
  // The pager's contact lost for a moment (up to 255 ms) while it sits in the adapter.
  if (setup[5] & 0x80) {
    c.contact_lost_at_ns = static_cast<std::uint64_t>(setup[2]) * 4'000'000;
    c.contact_lost_ns = static_cast<std::uint64_t>(setup[3] | 1) * 1'000'000;
  }
  return c;
}

void set_faults(bench::Eeprom93C66& pager, const std::uint8_t* setup) {
  auto& f = pager.faults();
  f.never_ready = setup[0] & 0x08;
  switch ((setup[0] >> 4) & 0x03) {
    case 1: f.do_fault = bench::Eeprom93C66::DoFault::kStuckLow; break;
    case 2: f.do_fault = bench::Eeprom93C66::DoFault::kStuckHigh; break;
    default: break;
  }
  if (setup[0] & 0x40) f.flip = bench::Eeprom93C66::BitFlip{setup[2] % 198, setup[3] & 0x0F, 1};
  if (setup[0] & 0x80) f.pulled_out_after = setup[1];
  f.write_protected = setup[5] & 0x02;
  // What the pager holds: erased, or a good image with another SPF word and addresses.
  if (setup[5] & 0x01) {
    reset_working_record();
    eepary[8] = static_cast<std::uint32_t>(setup[6] << 8 | setup[7]);
    code.addressA = static_cast<std::uint32_t>(setup[7]) << 13;
    code.language = static_cast<std::uint8_t>((setup[6] >> 4) & 7);
    build_image();
    for (int n = 0; n < kImageWords; ++n)
      pager.words()[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(eeprom[n]);
  }
}

}  // namespace

Outcome run_and_check(const std::uint8_t* data, std::size_t size) {
  Outcome outcome;
  std::uint8_t setup[kSetupBytes] = {};
  const std::size_t n = size < kSetupBytes ? size : kSetupBytes;
  std::memcpy(setup, data, n);

  bench::VirtualBench bench(bench_config(setup));
  set_faults(bench.pager(), setup);
  // The pager file as a fault: one that can never be saved.
  if (setup[5] & 0x04) bench.keep_pager_in("/nonexistent-km7704-folder/pager.bin", true);
  platform::Console console;
  CheckingKeyboard keyboard(console, bench, outcome);
  if (setup[5] & 0x80) keyboard.contact_breaks();
  if (setup[5] & 0x08) keyboard.stop_at(1 + setup[3]);
  for (std::size_t k = n; k < size; ++k) keyboard.push(data[k]);
  const platform::Services previous = platform::install({&console, &keyboard, &bench, &bench, nullptr, nullptr});
  reset_working_record();
  try {
    km7704_main();
  } catch (const platform::ProgramEnd& end) {
    const bool warning_screen = outcome.key_reads == 0;
    if (keyboard.stopped()) {
      if (end.status != 128 + SIGINT) outcome = {false, "a stop request ended with " + std::to_string(end.status)};
    } else if (end.status != 0) {
      outcome = {false, "the program ended with status " + std::to_string(end.status)};
    } else if (!warning_screen && !keyboard.last_was_esc_at_main()) {
      outcome.ok = false;
      outcome.failure = "the program ended other than through Esc on the main screen";
    }
  } catch (const InputEnd&) {
  } catch (const Broken& b) {
    outcome.ok = false;
    outcome.failure = b.what;
  }
  platform::install(previous);
  return outcome;
}

}  // namespace fuzzing
