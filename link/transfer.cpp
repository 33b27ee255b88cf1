#include "link/transfer.h"

#include <algorithm>
#include <span>

#include "adapters/eeprom_bus.h"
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

// How many words of a sequential READ are compared with single READs of
// them before the stream is trusted.
constexpr int kSequentialCheckWords = 4;
// What a READ gives where DO stays high: where a chip stops going on.
constexpr std::uint16_t kDoHighWord = 0xFFFF;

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

// --- Through the ports' bus (adapters/eeprom_bus.h), where they offer one ---

using platform::EepromBus;

// Words 0 to count - 1 into `into`: single READs of the first words and one
// sequential READ of them all, in one transfer where the bus can. The
// sequential stream is trusted when it agrees with the single READs and
// holds a word other than kDoHighWord after its first (a chip that does not
// go on to the next word leaves DO high after it), and when the words it
// ends with read singly as it gave them; else every word after the checked
// ones is read by a READ of its own. False when the bus failed;
// `into` is then as it was.
bool bus_read(EepromBus& bus, std::uint16_t* into, int count, const char* phase) {
  progress(phase, 0, count);
  const int checked = std::min(count, kSequentialCheckWords);
  std::uint16_t single[kSequentialCheckWords] = {};
  std::vector<std::uint16_t> stream(static_cast<std::size_t>(count));
  std::vector<EepromBus::ReadRun> runs;
  runs.reserve(static_cast<std::size_t>(checked) + 1);
  for (int n = 0; n < checked; ++n) runs.push_back({static_cast<std::uint8_t>(n), {&single[n], 1}});
  if (count > checked) runs.push_back({0, stream});
  const std::optional<std::uint8_t> secret = static_cast<std::uint8_t>(kPasswordSlot);
  if (!bus.read(runs, secret) || port_failed()) return false;
  bool trusted = count <= checked ||
                 (std::equal(single, single + checked, stream.begin()) &&
                  std::any_of(stream.begin() + 1, stream.end(), [](std::uint16_t w) { return w != kDoHighWord; }));
  std::copy(single, single + checked, stream.begin());
  // A chip that stops going on partway leaves DO high from there: the
  // stream's last words kDoHighWord. The first of them and the last word,
  // read singly, must be so too.
  const auto tail = std::find_if(stream.rbegin(), stream.rend(), [](std::uint16_t w) { return w != kDoHighWord; });
  const int probe = std::max(checked, static_cast<int>(stream.rend() - tail));
  if (trusted && probe < count) {
    std::uint16_t probed[2] = {0, kDoHighWord};
    runs.clear();
    runs.push_back({static_cast<std::uint8_t>(probe), {&probed[0], 1}});
    if (probe < count - 1) runs.push_back({static_cast<std::uint8_t>(count - 1), {&probed[1], 1}});
    if (!bus.read(runs, secret) || port_failed()) return false;
    trusted = probed[0] == kDoHighWord && probed[1] == kDoHighWord;
  }
  if (!trusted) {
    runs.clear();
    for (int n = checked; n < count; ++n)
      runs.push_back({static_cast<std::uint8_t>(n), {&stream[static_cast<std::size_t>(n)], 1}});
    if (!bus.read(runs, secret) || port_failed()) return false;
  }
  std::copy(stream.begin(), stream.end(), into);
  progress(phase, count - 1, count);
  return true;
}

// write_sequence through the bus: the same words, stop requests, progress
// and results.
template <typename Word, typename Needed>
bool bus_write(EepromBus& bus, int count, Word word_at, Needed needed) {
  write_stopped = false;
  words_sent = 0;
  sent_addresses.clear();
  ready_timed_out = false;
  std::vector<EepromBus::WordWrite> words;
  for (int n = 0; n < count; ++n)
    if (needed(n)) words.push_back({static_cast<std::uint8_t>(n), static_cast<std::uint16_t>(word_at(n))});
  const auto go_on = [&words, count](std::size_t next) {
    if (port_failed()) return false;
    const int at = words[next].address;
    if (stop_after_signals > 0 && platform::signals_received() >= stop_after_signals) {
      write_stopped = true;
      stopped_before = at;
      return false;
    }
    progress("writing", at, count);
    platform::tick_frontend();
    return true;
  };
  const auto written = bus.write(words, kReadyTimeoutNs, go_on, static_cast<std::uint8_t>(kPasswordSlot));
  for (std::size_t k = 0; k < written.size() && k < words.size(); ++k) {
    ++words_sent;
    sent_addresses.push_back(words[k].address);
  }
  const bool timed_out = !written.empty() && written.back() == EepromBus::Written::kTimedOut;
  ready_timed_out = timed_out && !port_failed();
  return written.size() == words.size() &&
         std::all_of(written.begin(), written.end(),
                     [](EepromBus::Written w) { return w == EepromBus::Written::kReady; }) &&
         !port_failed();
}

// verify_sequence through the bus; a failed bus counts every word as differing.
template <typename Word>
int bus_verify(EepromBus& bus, int count, Word expected_at, std::uint16_t* got) {
  const bool read = bus_read(bus, got, count, "verifying");
  int differing = 0;
  for (int n = 0; n < count; ++n) {
    if (!read) got[n] = static_cast<std::uint16_t>(~expected_at(n));
    if (got[n] != (expected_at(n) & 0xFFFF)) ++differing;
  }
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
  if (EepromBus* bus = platform::eeprom_bus()) {
    std::uint16_t words[kImageWords];
    if (bus_read(*bus, words, kImageWords, "reading"))
      for (int n = 0; n < kImageWords; ++n) eeprom[n] = words[n];
    j = kImageWords;
    return;
  }
  for (j = 0; j < kImageWords && !port_failed(); ++j) {
    progress("reading", j, kImageWords);
    eeprom[j] = 0;
    eeprom[j] = read_word(static_cast<std::uint8_t>(j));
  }
  line_low(kLineCs);
  clock_pause();
}

bool eepwr() {
  if (EepromBus* bus = platform::eeprom_bus())
    return bus_write(
        *bus, kImageWords, [](int n) { return eeprom[n]; }, [](int) { return true; });
  return write_sequence(
      kImageWords, [](int n) { return eeprom[n]; }, [](int) { return true; });
}

bool eepwr_changed(const std::uint16_t* held) {
  if (EepromBus* bus = platform::eeprom_bus())
    return bus_write(
        *bus, kImageWords, [](int n) { return eeprom[n]; }, [held](int n) { return (eeprom[n] & 0xFFFF) != held[n]; });
  return write_sequence(
      kImageWords, [](int n) { return eeprom[n]; }, [held](int n) { return (eeprom[n] & 0xFFFF) != held[n]; });
}

void checkwrite() {
  write_check = 0;
  if (EepromBus* bus = platform::eeprom_bus()) {
    std::uint16_t marker = 0;
    const EepromBus::ReadRun run{static_cast<std::uint8_t>(kMarkerSlot), {&marker, 1}};
    if (bus->read({&run, 1}, static_cast<std::uint8_t>(kPasswordSlot)) && !port_failed()) write_check = marker;
    return;
  }
  ReadCommand();
  clock_bits(kMarkerSlot, 8);
  write_check = sample_word();
  line_low(kLineCs);
  clock_pause();
}

int eepverify() {
  if (EepromBus* bus = platform::eeprom_bus())
    return bus_verify(
        *bus, kImageWords, [](int n) { return eeprom[n]; }, readback);
  return verify_sequence(
      kImageWords, [](int n) { return eeprom[n]; }, readback);
}

void read_words(std::uint16_t* words, int count) {
  if (EepromBus* bus = platform::eeprom_bus()) {
    bus_read(*bus, words, count, "reading");
    return;
  }
  for (j = 0; j < count && !port_failed(); ++j) {
    progress("reading", j, count);
    words[j] = static_cast<std::uint16_t>(read_word(static_cast<std::uint8_t>(j)));
  }
  line_low(kLineCs);
  clock_pause();
}

bool write_words(const std::uint16_t* words, int count, const std::uint16_t* held) {
  if (EepromBus* bus = platform::eeprom_bus())
    return bus_write(
        *bus, count, [words](int n) { return std::uint32_t{words[n]}; },
        [words, held](int n) { return held == nullptr || words[n] != held[n]; });
  return write_sequence(
      count, [words](int n) { return std::uint32_t{words[n]}; },
      [words, held](int n) { return held == nullptr || words[n] != held[n]; });
}

int verify_words(const std::uint16_t* words, int count, std::uint16_t* got) {
  if (EepromBus* bus = platform::eeprom_bus())
    return bus_verify(
        *bus, count, [words](int n) { return std::uint32_t{words[n]}; }, got);
  return verify_sequence(
      count, [words](int n) { return std::uint32_t{words[n]}; }, got);
}
