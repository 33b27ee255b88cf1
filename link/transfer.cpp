#include "link/transfer.h"

#include <algorithm>
#include <span>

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
std::vector<WeakCell> weak_cells;
int words_read_wrong = 0;

namespace {

using platform::BusLine;
using platform::LineBus;

// How many words of a sequential READ are compared with single READs of
// them before the stream is trusted.
constexpr int kSequentialCheckWords = 4;
// What a READ gives where DO stays high: where a chip stops going on.
constexpr std::uint16_t kDoHighWord = 0xFFFF;

void progress(const char* phase, int done, int total) {
  transfer_phase = phase;
  transfer_done = done;
  transfer_total = total;
}

bool port_failed() { return platform::port_failure().has_value(); }

// The words from `first` on into `into`, 16 pulses each, as one READ
// clocks them; the password word's bits are not for a trace.
void clock_in_words(LineBus& bus, int first, std::span<std::uint16_t> into) {
  const int secret = kPasswordSlot - first;
  if (secret < 0 || secret >= static_cast<int>(into.size())) {
    bus.clock_in(into);
    return;
  }
  const auto at = static_cast<std::size_t>(secret);
  bus.clock_in(into.first(at));
  bus.secret(true);
  bus.clock_in(into.subspan(at, 1));
  bus.secret(false);
  bus.clock_in(into.subspan(at + 1));
}

// --- The screen's transfers: each word a complete instruction of its own ---

// One READ instruction for word `address` into `word` (after the bus's
// next flush), closed with CS, DI and SK low.
void read_word(LineBus& bus, std::uint8_t address, std::uint16_t& word) {
  ReadCommand();
  bus.clock_out(address, kAddressBits);
  clock_in_words(bus, address, {&word, 1});
  bus.deselect();
  clock_pause();
}

// Two READs of word `address` in a row, into `first` and `second`; the
// password word's two are one secret stretch, its bits and the instruction
// between them alike.
void read_word_twice(LineBus& bus, std::uint8_t address, std::uint16_t& first, std::uint16_t& second) {
  const bool secret = address == kPasswordSlot;
  for (std::uint16_t* word : {&first, &second}) {
    ReadCommand();
    bus.clock_out(address, kAddressBits);
    if (secret && word == &first) bus.secret(true);
    bus.clock_in({word, 1});
    if (secret && word == &second) bus.secret(false);
    bus.deselect();
    clock_pause();
  }
}

// Words 0 to count - 1 into `into`, a READ each, stopping at a failed port;
// with `again`, each word read twice in a row, the second READ into
// `again`. All or nothing: true, with every word read, when the bus did not
// fail; else false, and `into` and `again` as they were.
bool read_each_word(std::uint16_t* into, int count, const char* phase, std::uint16_t* again = nullptr) {
  LineBus& bus = link_bus();
  std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
  std::vector<std::uint16_t> seconds(again ? static_cast<std::size_t>(count) : 0);
  for (j = 0; j < count && !port_failed(); ++j) {
    progress(phase, j, count);
    if (again)
      read_word_twice(bus, static_cast<std::uint8_t>(j), words[j], seconds[j]);
    else
      read_word(bus, static_cast<std::uint8_t>(j), words[j]);
  }
  bus.set_line(BusLine::kCs, false);
  clock_pause();
  if (!bus.flush() || port_failed()) return false;
  std::copy(words.begin(), words.end(), into);
  std::copy(seconds.begin(), seconds.end(), again);
  return true;
}

// WRITE of words 0 to count - 1 (those that `needed` asks for), each with
// its ready poll, between EWEN and EWDS; stops at the first time-out.
template <typename Word, typename Needed>
bool write_sequence(int count, Word word_at, Needed needed) {
  LineBus& bus = link_bus();
  bool all_ready = true;
  write_stopped = false;
  words_sent = 0;
  sent_addresses.clear();
  ready_timed_out = false;
  weak_cells.clear();
  words_read_wrong = 0;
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
    bus.set_line(BusLine::kCs, true);
    clock_pause();
    bus.clock_out(j, kAddressBits);
    const std::uint32_t word = word_at(j);
    // The password word's bits are not for a trace, nor is its last bit left
    // on DI after them: DI goes low (the chip reads it only at SK's rising
    // edges) before the steps are recorded again.
    if (j == kPasswordSlot) bus.secret(true);
    bus.clock_out(word & 0xFFFF, kWordBits);
    bus.set_line(BusLine::kDi, false);
    if (j == kPasswordSlot) bus.secret(false);
    bus.set_line(BusLine::kCs, false);  // the falling CS starts the self-timed write
    bus.set_line(BusLine::kSk, false);
    clock_pause();
    bus.set_line(BusLine::kCs, true);
    ++words_sent;
    sent_addresses.push_back(static_cast<std::uint8_t>(j));
    // kFailed: the bus failed, or (a register bus) the port is gone
    // without an error: either way no write cycle is to be waited for.
    if (const LineBus::Ready ready = bus.poll_ready(kReadyPolls, kReadyTimeoutNs); ready != LineBus::Ready::kReady) {
      all_ready = false;
      ready_timed_out = ready == LineBus::Ready::kTimedOut && !port_failed();
      bus.set_line(BusLine::kCs, false);
      bus.set_line(BusLine::kSk, false);
      break;
    }
    bus.set_line(BusLine::kCs, false);
    clock_pause();
  }
  wdsp();
  bus.set_line(BusLine::kCs, false);
  bus.set_line(BusLine::kSk, false);
  const bool flushed = bus.flush();
  // A bus that queues its line steps sends them later, at a flush or a
  // sample: a word counted above was only queued. A port whose failure says
  // nothing of this transfer went out sent none of them.
  if (port_failed() && platform::port_failure_reached_nothing()) {
    words_sent = 0;
    sent_addresses.clear();
  }
  return all_ready && flushed;
}

// Counts the words of got[0..count - 1] that differ from the low 16 bits of
// expected_at(n); with `read` false (a failed bus), every word is taken to
// differ and got[] holds what it is not.
template <typename Word>
int count_differing(int count, Word expected_at, std::uint16_t* got, bool read) {
  int differing = 0;
  for (int n = 0; n < count; ++n) {
    if (!read) got[n] = static_cast<std::uint16_t>(~expected_at(n));
    if (got[n] != (expected_at(n) & 0xFFFF)) ++differing;
  }
  return differing;
}

// A verify of a write: `first` and `second`, two reads of words 0 to
// count - 1 (both false with a failed bus), against the low 16 bits of
// expected_at(n); first[] ends with what each word read, the read that is
// not the image's where the two differ. Sets weak_cells and
// words_read_wrong, and returns how many words differ in either read.
template <typename Word>
int count_differing_twice(int count, Word expected_at, std::uint16_t* first, const std::uint16_t* second, bool read) {
  weak_cells.clear();
  words_read_wrong = count_differing(count, expected_at, first, read);
  if (!read) return words_read_wrong;
  words_read_wrong = 0;
  for (int n = 0; n < count; ++n) {
    const auto want = static_cast<std::uint16_t>(expected_at(n) & 0xFFFF);
    if (first[n] != second[n]) {
      weak_cells.push_back({n, first[n], second[n]});
      if (first[n] == want) first[n] = second[n];
    } else if (first[n] != want) {
      ++words_read_wrong;
    }
  }
  return words_read_wrong + static_cast<int>(weak_cells.size());
}

// --- The commands' reads: one sequential READ, checked ---

// One READ from word `first`, clocking into.size() words in sequence (the
// chip goes on to the next word while SK goes on), into `into` after the
// bus's next flush. The start bit and the opcode go by the clocking rule.
void read_run(LineBus& bus, int first, std::span<std::uint16_t> into) {
  bus.select();
  bus.clock_out(
      (1u << (kOpcodeBits + kAddressBits)) | (kReadOpcode << kAddressBits) | static_cast<std::uint32_t>(first),
      1 + kOpcodeBits + kAddressBits);
  clock_in_words(bus, first, into);
  bus.deselect();
}

// Words 0 to count - 1 into `into`: single READs of the first words, then
// one sequential READ of them all. The sequential stream is trusted when it
// agrees with the single READs and holds a word other than kDoHighWord
// after its first (a chip that does not go on to the next word leaves DO
// high after it), and when each of the kDoHighWord words it ends with
// reads so singly too; else, and where the single READs cannot check it,
// every word after the checked ones is read by a READ of its own. All or
// nothing: false when the bus failed, `into` then as it was. The bus keeps the lines' levels meanwhile.
bool read_in_sequence(LineBus& bus, std::uint16_t* into, int count, const char* phase, const std::uint16_t* earlier) {
  progress(phase, 0, count);
  const int checked = std::min(count, kSequentialCheckWords);
  std::uint16_t single[kSequentialCheckWords] = {};
  std::vector<std::uint16_t> stream(static_cast<std::size_t>(count));
  for (int n = 0; n < checked; ++n) read_run(bus, n, {&single[n], 1});
  if (!bus.flush() || port_failed()) return false;
  // Where the single READs after the first gave kDoHighWord alone, they
  // cannot tell a stream that went on from one that stopped (an erased
  // chip): every word is then read singly, without a stream, unless a first
  // read of the chip can check it.
  const bool checkable =
      std::any_of(single + std::min(checked, 1), single + checked, [](std::uint16_t w) { return w != kDoHighWord; });
  bool trusted = count <= checked;
  // A stream that gives every word as a first read did, which was checked
  // word by word where a stream cannot be, needs no more.
  bool confirmed = false;
  if (!trusted && (checkable || earlier)) {
    read_run(bus, 0, stream);
    if (!bus.flush() || port_failed()) return false;
    confirmed = earlier && std::equal(single, single + checked, stream.begin()) &&
                std::equal(stream.begin(), stream.end(), earlier);
    trusted =
        confirmed || (checkable && std::equal(single, single + checked, stream.begin()) &&
                      std::any_of(stream.begin() + 1, stream.end(), [](std::uint16_t w) { return w != kDoHighWord; }));
  }
  std::copy(single, single + checked, stream.begin());
  // A chip that stops going on partway leaves DO high from there: the
  // stream's last words kDoHighWord, as erased words are, and the words it
  // stopped in front of are lost among them. Each of those words, read
  // singly, must be so too.
  const auto tail = std::find_if(stream.rbegin(), stream.rend(), [](std::uint16_t w) { return w != kDoHighWord; });
  const int probe = std::max(checked, static_cast<int>(stream.rend() - tail));
  if (trusted && !confirmed && probe < count) {
    std::vector<std::uint16_t> probed(static_cast<std::size_t>(count - probe), 0);
    for (int n = probe; n < count; ++n) read_run(bus, n, {&probed[static_cast<std::size_t>(n - probe)], 1});
    if (!bus.flush() || port_failed()) return false;
    trusted = std::all_of(probed.begin(), probed.end(), [](std::uint16_t w) { return w == kDoHighWord; });
  }
  if (!trusted) {
    for (int n = checked; n < count; ++n) read_run(bus, n, {&stream[static_cast<std::size_t>(n)], 1});
    if (!bus.flush() || port_failed()) return false;
  }
  std::copy(stream.begin(), stream.end(), into);
  progress(phase, count - 1, count);
  return true;
}

// The bus keeps the lines' levels while one lives, whatever ends the
// transfer.
class KeptLevels {
 public:
  explicit KeptLevels(LineBus& bus) : bus_(bus) { bus_.keep_levels(true); }
  ~KeptLevels() { bus_.keep_levels(false); }
  KeptLevels(const KeptLevels&) = delete;
  KeptLevels& operator=(const KeptLevels&) = delete;

 private:
  LineBus& bus_;
};

// read_in_sequence with the bus keeping the lines' levels.
bool read_checked(std::uint16_t* into, int count, const char* phase, const std::uint16_t* earlier = nullptr) {
  LineBus& bus = link_bus();
  const KeptLevels kept(bus);
  return read_in_sequence(bus, into, count, phase, earlier);
}

}  // namespace

PagerPresence pager_presence() {
  LineBus& bus = link_bus();
  ReadCommand();
  bus.clock_out(0, kAddressBits - 1);
  bool high_before = false;
  bus.sample_do(high_before);
  bus.clock_out(0, 1);
  bool dummy_high = true;
  bus.sample_do(dummy_high);
  bus.deselect();
  clock_pause();
  if (!bus.flush() || port_failed()) return PagerPresence::kAbsent;
  if (!high_before) return PagerPresence::kDoLow;
  return dummy_high ? PagerPresence::kAbsent : PagerPresence::kAnswers;
}

bool pager_answers() { return pager_presence() == PagerPresence::kAnswers; }

void eeprd() {
  std::uint16_t words[kImageWords];
  if (read_each_word(words, kImageWords, "reading"))
    for (int n = 0; n < kImageWords; ++n) eeprom[n] = words[n];
}

bool read_words_at(std::span<const std::uint8_t> addresses, std::uint16_t* into) {
  LineBus& bus = link_bus();
  std::vector<std::uint16_t> words(addresses.size());
  for (std::size_t n = 0; n < addresses.size() && !port_failed(); ++n) read_word(bus, addresses[n], words[n]);
  bus.set_line(BusLine::kCs, false);
  clock_pause();
  if (!bus.flush() || port_failed()) return false;
  std::copy(words.begin(), words.end(), into);
  return true;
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
  LineBus& bus = link_bus();
  std::uint16_t marker = 0;
  ReadCommand();
  bus.clock_out(kMarkerSlot, kAddressBits);
  clock_in_words(bus, kMarkerSlot, {&marker, 1});
  bus.set_line(BusLine::kCs, false);
  clock_pause();
  if (bus.flush() && !port_failed()) write_check = marker;
}

int eepverify() {
  const bool read = read_each_word(readback, kImageWords, "verifying");
  return count_differing(
      kImageWords, [](int n) { return eeprom[n]; }, readback, read);
}

int eepverify_write() {
  std::uint16_t again[kImageWords];
  const bool read = read_each_word(readback, kImageWords, "verifying", again);
  return count_differing_twice(
      kImageWords, [](int n) { return eeprom[n]; }, readback, again, read);
}

void read_words(std::uint16_t* words, int count) { read_checked(words, count, "reading"); }

bool write_words(const std::uint16_t* words, int count, const std::uint16_t* held) {
  const KeptLevels kept(link_bus());
  return write_sequence(
      count, [words](int n) { return std::uint32_t{words[n]}; },
      [words, held](int n) { return held == nullptr || words[n] != held[n]; });
}

int verify_words(const std::uint16_t* words, int count, std::uint16_t* got) {
  std::vector<std::uint16_t> again(static_cast<std::size_t>(count));
  LineBus& bus = link_bus();
  const KeptLevels kept(bus);
  const bool read = read_in_sequence(bus, got, count, "verifying", nullptr) &&
                    read_in_sequence(bus, again.data(), count, "verifying again", got);
  return count_differing_twice(
      count, [words](int n) { return std::uint32_t{words[n]}; }, got, again.data(), read);
}

int reread_words(const std::uint16_t* earlier, int count, std::uint16_t* got) {
  const bool read = read_checked(got, count, "verifying", earlier);
  return count_differing(
      count, [earlier](int n) { return std::uint32_t{earlier[n]}; }, got, read);
}
