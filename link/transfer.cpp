#include "link/transfer.h"

#include "link/eeprom_commands.h"
#include "link/lines.h"
#include "platform/services.h"
#include "platform/signals.h"
#include "record/working_record.h"

std::uint16_t readback[kImageWords] = {};
int stop_after_signals = 0;
const char* transfer_phase = "";
int transfer_done = 0;
int transfer_total = 0;
int words_sent = 0;
bool write_stopped = false;
int stopped_before = 0;
std::vector<std::uint8_t> sent_addresses;
bool ready_timed_out = false;

namespace {

// 16 pulses, DO sampled after each falling edge and its pause, bit 15 first.
std::uint32_t sample_word() {
  std::uint32_t word = 0;
  for (i = 0; i < 16; ++i) {
    line_high(kLineSk);
    clock_pause();
    line_low(kLineSk);
    clock_pause();
    if (platform::in_byte(lptstat) & kStatusDo) word |= 0x8000u >> i;
  }
  return word;
}

// One READ instruction for word `address`, closed with CS, DI and SK low.
void progress(const char* phase, int done, int total) {
  transfer_phase = phase;
  transfer_done = done;
  transfer_total = total;
}

std::uint32_t read_word(std::uint8_t address) {
  ReadCommand();
  clock_bits(address, 8);
  // The password word's bits are not for a trace: neither when written nor
  // when read back.
  if (address == kPasswordSlot) platform::secret_accesses(true);
  const std::uint32_t word = sample_word();
  if (address == kPasswordSlot) platform::secret_accesses(false);
  line_low(kLineCs);
  line_low(kLineDi);
  line_low(kLineSk);
  clock_pause();
  return word;
}

bool port_failed() { return platform::port_failure().has_value(); }

// CS is high: polls DO until ready; false on a time-out or a failed port.
bool wait_ready() {
  hold_for_status();
  const std::uint64_t start = platform::now_ns();
  for (int cc = 1;; ++cc) {
    if (cc > kReadyPolls && platform::now_ns() - start >= kReadyTimeoutNs) return false;
    if (port_failed()) return false;
    if (platform::in_byte(lptstat) & kStatusDo) return true;
  }
}

// WRITE of words 0 to count - 1 (those that `needed` asks for), each with
// its ready poll, between EWEN and EWDS; stops at the first time-out.
template <typename Word, typename Needed>
bool write_sequence(int count, Word word_at, Needed needed) {
  bool all_ready = true;
  write_stopped = false;
  words_sent = 0;
  sent_addresses.clear();
  ready_timed_out = false;
  wenp();
  for (j = 0; j < count; ++j) {
    if (port_failed()) {
      all_ready = false;
      break;
    }
    if (stop_after_signals > 0 && platform::signals_received() >= stop_after_signals) {
      write_stopped = true;
      stopped_before = j;
      all_ready = false;
      break;
    }
    progress("writing", j, count);
    if (!needed(j)) continue;
    WriteCommand();
    line_high(kLineCs);
    clock_pause();
    clock_bits(j, 8);
    const std::uint32_t word = word_at(j);
    // The password word's bits are not for a trace, nor is its last bit left
    // on DI after them: DI goes low (the chip reads it only at SK's rising
    // edges) before the accesses are recorded again.
    if (j == kPasswordSlot) platform::secret_accesses(true);
    for (int k = 15; k >= 0; --k) clock_bit(word & (1u << k));
    line_low(kLineDi);
    if (j == kPasswordSlot) platform::secret_accesses(false);
    line_low(kLineCs);  // the falling CS starts the self-timed write
    line_low(kLineSk);
    clock_pause();
    line_high(kLineCs);
    ++words_sent;
    sent_addresses.push_back(static_cast<std::uint8_t>(j));
    if (!wait_ready()) {
      all_ready = false;
      ready_timed_out = !port_failed();
      line_low(kLineCs);
      line_low(kLineSk);
      break;
    }
    line_low(kLineCs);
    clock_pause();
  }
  wdsp();
  line_low(kLineCs);
  line_low(kLineSk);
  return all_ready;
}

// Reads words 0 to count - 1 into got[] and counts those that differ from
// the low 16 bits of expected_at(n).
template <typename Word>
int verify_sequence(int count, Word expected_at, std::uint16_t* got) {
  int differing = 0;
  for (int n = 0; n < count; ++n) {
    progress("verifying", n, count);
    // A failed port reads nothing: every word left counts as differing.
    got[n] = port_failed() ? static_cast<std::uint16_t>(~expected_at(n))
                           : static_cast<std::uint16_t>(read_word(static_cast<std::uint8_t>(n)));
    if (got[n] != (expected_at(n) & 0xFFFF)) ++differing;
  }
  line_low(kLineCs);
  clock_pause();
  return differing;
}

}  // namespace

PagerPresence pager_presence() {
  ReadCommand();
  clock_bits(0, 7);
  const bool high_before = (platform::in_byte(lptstat) & kStatusDo) != 0;
  clock_bits(0, 1);
  const bool dummy_low = (platform::in_byte(lptstat) & kStatusDo) == 0;
  line_low(kLineCs);
  line_low(kLineDi);
  line_low(kLineSk);
  clock_pause();
  if (port_failed()) return PagerPresence::kAbsent;
  if (!high_before) return PagerPresence::kDoLow;
  return dummy_low ? PagerPresence::kAnswers : PagerPresence::kAbsent;
}

bool pager_answers() { return pager_presence() == PagerPresence::kAnswers; }

void eeprd() {
  for (j = 0; j < kImageWords && !port_failed(); ++j) {
    progress("reading", j, kImageWords);
    eeprom[j] = 0;
    eeprom[j] = read_word(static_cast<std::uint8_t>(j));
  }
  line_low(kLineCs);
  clock_pause();
}

bool eepwr() {
  return write_sequence(
      kImageWords, [](int n) { return eeprom[n]; }, [](int) { return true; });
}

bool eepwr_changed(const std::uint16_t* held) {
  return write_sequence(
      kImageWords, [](int n) { return eeprom[n]; }, [held](int n) { return (eeprom[n] & 0xFFFF) != held[n]; });
}

void checkwrite() {
  write_check = 0;
  ReadCommand();
  clock_bits(kMarkerSlot, 8);
  write_check = sample_word();
  line_low(kLineCs);
  clock_pause();
}

int eepverify() {
  return verify_sequence(
      kImageWords, [](int n) { return eeprom[n]; }, readback);
}

void read_words(std::uint16_t* words, int count) {
  for (j = 0; j < count && !port_failed(); ++j) {
    progress("reading", j, count);
    words[j] = static_cast<std::uint16_t>(read_word(static_cast<std::uint8_t>(j)));
  }
  line_low(kLineCs);
  clock_pause();
}

bool write_words(const std::uint16_t* words, int count, const std::uint16_t* held) {
  return write_sequence(
      count, [words](int n) { return std::uint32_t{words[n]}; },
      [words, held](int n) { return held == nullptr || words[n] != held[n]; });
}

int verify_words(const std::uint16_t* words, int count, std::uint16_t* got) {
  return verify_sequence(
      count, [words](int n) { return std::uint32_t{words[n]}; }, got);
}
