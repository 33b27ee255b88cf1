#include "cli/batch.h"

#include <array>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "cli/batch_log.h"
#include "cli/chip_access.h"
#include "cli/failure.h"
#include "cli/settings_table.h"
#include "cli/voice.h"
#include "link/failed_transfer.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/console.h"
#include "platform/services.h"
#include "platform/signals.h"
#include "record/image_layout.h"
#include "record/option_values.h"
#include "record/read_write.h"
#include "record/working_record.h"

namespace cli {

namespace {

// The presence poll, and how long a pager must stay out or in before the
// batch believes it: a contact that bounces, or is lost for a moment, takes
// no pager out and puts none in.
constexpr unsigned kPollMs = 100;
constexpr std::uint64_t kTakenOutAfterNs = 500'000'000;
constexpr std::uint64_t kPutInAfterNs = 300'000'000;
// How often a waiting batch runs the adapter's presence loop: a port or an
// adapter that stops answering between pagers (a card gone reads as no
// pager, a port removed as DO held low) ends the batch within this time.
// The loop moves only the adapter's loop line, never the chip's lines, so
// a pager in the adapter is not touched by it.
constexpr std::uint64_t kAdapterCheckNs = 500'000'000;
// After the DO-low line while the batch waits for a pager.
constexpr const char* kStillWaitingText = "the batch still waits for the pager (Ctrl+C stops it)";

// While a pager is to be taken out, the same pager in the adapter still
// reads these words as it did when the batch let it go: addresses A and B
// and the password, a few milliseconds of READs. Another pager put in
// before the old one counted as taken out reads otherwise.
constexpr std::uint8_t kTellingWords[] = {0, 1, 2, 3, 16};
using TellingWords = std::array<std::uint16_t, std::size(kTellingWords)>;
// After the line that says a pager is in but does not read the same twice.
constexpr const char* kUnsteadyText =
    "the pager in the adapter does not read the same twice: check that it is seated; the batch waits for it to be "
    "taken out";

using Addresses = std::uint32_t[4];

// The telling words of the pager in the (enabled) adapter, read twice
// alike; nullopt when the two reads differ, or the bus failed.
std::optional<TellingWords> telling_words() {
  TellingWords first{}, second{};
  if (!read_words_at(kTellingWords, first.data()) || !read_words_at(kTellingWords, second.data()) || first != second)
    return std::nullopt;
  return first;
}

// With the adapter enabled, while the batch waits: whether the presence
// loop, run when it is `due_ns` (or `anyway`), no longer answers; the
// adapter is then released, and a port that failed fails the batch.
bool adapter_stopped(std::uint64_t& due_ns, bool anyway) {
  if (!anyway && platform::now_ns() < due_ns) return false;
  if (adapter_still_answers()) {
    due_ns = platform::now_ns() + kAdapterCheckNs;
    return false;
  }
  adapter_release();
  fail_on_port_failure();
  return true;
}

enum class Waited {
  kSettled,   // the pager has been in (or out) for the whole settling time
  kAnother,   // while one was to be taken out, another pager is in the adapter
  kStopped,   // a stop request came first
  kPortGone,  // the adapter or its port stopped answering
};

// Polls the pager's presence until it has answered (or not answered) at
// every poll for the whole of its settling time. A DO line held low, which
// no pager put in would ever lift, is said once while waiting for a pager;
// the wait goes on (the wire may be mended, or the batch stopped). The
// adapter's presence loop runs at the first poll, every kAdapterCheckNs
// after it, and before a DO line held low is said (what a port removed
// reads): a loop that no longer answers ends the wait.
//
// While waiting for a pager to be taken out, each poll that a pager
// answers also reads its telling words: the pager was swapped for another
// (quicker than the settling time) when two polls in a row read them alike,
// the same, and otherwise than the first poll, when the batch let the old
// pager go. A pager that answers but reads differently at every read for
// the settling time (a contact that comes and goes) is said once. A pager
// that holds the same telling words as the old one cannot be told from it.
Waited wait_for_pager(const Voice& voice, bool present) {
  const std::uint64_t settle_ns = present ? kPutInAfterNs : kTakenOutAfterNs;
  bool alike = false;       // the last poll answered as wanted
  std::uint64_t since = 0;  // the first poll of those alike
  bool told_do_low = false;
  bool first_poll = true;
  std::optional<TellingWords> held;   // what the old pager read as the batch let it go
  std::optional<TellingWords> other;  // the last poll's, alike and not `held`
  bool unsteady = false;              // the last polls in a row read unlike
  std::uint64_t unsteady_since = 0;   // the first of them
  bool told_unsteady = false;
  std::uint64_t next_check = 0;  // when the presence loop is due again
  for (;;) {
    if (platform::pending_signal()) return Waited::kStopped;
    adapter_enable();
    if (adapter_stopped(next_check, false)) return Waited::kPortGone;
    const PagerPresence presence = pager_presence();
    if (present && presence == PagerPresence::kDoLow && !told_do_low && adapter_stopped(next_check, true))
      return Waited::kPortGone;
    const bool answers = presence == PagerPresence::kAnswers;
    const bool read = !present && answers;
    const std::optional<TellingWords> holds = read ? telling_words() : std::nullopt;
    adapter_release();
    fail_on_port_failure();
    if (present && presence == PagerPresence::kDoLow && !told_do_low) {
      voice.error(std::string(kDoLowText) + "; " + kStillWaitingText);
      told_do_low = true;
    }
    const std::uint64_t now = platform::now_ns();
    if (first_poll) {
      held = holds;
      first_poll = false;
    } else if (holds && holds != held) {
      if (holds == other) return Waited::kAnother;
      other = holds;
    } else {
      other.reset();
    }
    if (!read || holds) {
      unsteady = false;
    } else if (!unsteady) {
      unsteady = true;
      unsteady_since = now;
    } else if (!told_unsteady && now - unsteady_since >= settle_ns) {
      voice.error(kUnsteadyText);
      told_unsteady = true;
    }
    if (answers == present && alike && now - since >= settle_ns) return Waited::kSettled;
    if (answers == present && !alike) since = now;
    alike = answers == present;
    platform::delay_ms(kPollMs);
  }
}

// One poll of wait_for_pager, at its most: the presence loop and the
// pager's presence.
void poll_once() {
  adapter_enable();
  adapter_still_answers();
  pager_presence();
  adapter_release();
}

}  // namespace

PagerTimes pager_times(platform::PortIo& ports, platform::Clock& clock, std::uint16_t adapter_at) {
  platform::Console console;
  const platform::Services previous = platform::install({&console, nullptr, &ports, &clock, nullptr, nullptr});
  const std::uint16_t data = lptdata, status = lptstat;
  lptdata = adapter_at;
  prepare_port();
  const auto timed = [](const auto& step) {
    const std::uint64_t start = platform::now_ns();
    step();
    return platform::now_ns() - start;
  };
  const std::uint64_t poll = timed(poll_once);
  // A poll while a pager is to be taken out also reads its telling words.
  const std::uint64_t reading_poll = timed([] {
    poll_once();
    adapter_enable();
    telling_words();
    adapter_release();
  });
  // One pager as program_one writes it: read for the log, then written
  // and verified.
  const std::uint64_t pager = timed([] {
    start_from_defaults();
    adapter_enable();
    fetch_image();
    send_image();
    adapter_release();
  });
  platform::release_ports();
  lptdata = data;
  lptstat = status;
  platform::install(previous);
  // The worst phase of the polls against the swaps: each poll is taken as
  // long as the longest, and the one before a pager goes in (or out) as
  // just missing it, so the first that finds it ends a whole period (and a
  // poll) after it; the polls that span a settling time are counted as the
  // shortest make them.
  const std::uint64_t wait = std::uint64_t{kPollMs} * 1'000'000;
  const std::uint64_t period = wait + reading_poll;
  const std::uint64_t polls_in = (kPutInAfterNs + wait + poll - 1) / (wait + poll);
  const std::uint64_t polls_out = (kTakenOutAfterNs + wait + poll - 1) / (wait + poll);
  const std::uint64_t first = period + reading_poll;
  // Put in while the batch waits for one: found, then the polls that
  // settle it.
  const std::uint64_t seen = first + polls_in * period;
  // Put in while the batch waits for the last one to be taken out: told
  // from it by two polls alike, then settled as above.
  const std::uint64_t swapped = first + period + reading_poll + polls_in * period;
  const std::uint64_t taken_out = first + polls_out * period + reading_poll;
  return {seen, seen + pager, swapped + pager, taken_out};
}

namespace {

std::string frequency_as_typed() {
  std::string s;
  for (int p = 0; p < 8; ++p) s.push_back(p == 3 ? '.' : static_cast<char>('0' + (valuex[0][p] & 0xF)));
  return s;
}

std::string language_word() {
  const OptionValue* v = option_value_by_state(OptionField::kPagerLanguage, code.language);
  return v ? v->word : std::to_string(code.language);
}

std::string address_a(std::uint32_t a) { return "address A " + std::to_string(a); }

// What became of one pager.
enum class Outcome {
  kWritten,  // written and verified
  kFailed,   // not written, or not as sent
  kUnread,   // --from-pager: it did not read, so nothing was written
  kAgain,    // it holds what this batch gave the pager before: that pager, not written again
};

// Why a write failed, as the pager's line and the log's reason column say
// it: a row for each cause the transfer tells after a write
// (link/failed_transfer.h) where a batch says it otherwise, the pager's own
// fault by whether one of its write cycles never ended. A cause without a
// row is said as the transfer says it.
struct WriteReason {
  TransferCause cause;
  bool cycle_hung;  // the pager's own fault: a ready poll timed out
  const char* text;
};
constexpr WriteReason kWriteReasons[] = {
    {TransferCause::kNoPager, false,
     "no pager answers after it: the pager was taken out during the write, or lost its contact"},
    {TransferCause::kPager, true, "a write cycle never ended: the pager did not take the words"},
    {TransferCause::kPager, false, "the pager did not verify: it does not read back what was written"},
};

std::string write_reason(TransferCause cause) {
  for (const WriteReason& r : kWriteReasons)
    if (r.cause == cause && (cause != TransferCause::kPager || r.cycle_hung == ready_timed_out))
      return std::string("the write failed: ") + r.text;
  return std::string("the write failed: ") + cause_text(cause, true);
}

struct Programmed {
  Outcome outcome;
  std::vector<std::string> row;          // the log's row
  std::string reason;                    // why it failed; empty for a pager written
  std::string sent;                      // for a write that failed: the words it sent, for -v
  std::optional<std::string> port_gone;  // the adapter or its port stopped answering: what was sent
};

// --from-pager: the pager read twice alike into the record, as program
// --from-pager starts; else why it did not read (a port that failed ends
// the batch).
std::optional<std::string> read_for_change() {
  try {
    start_from_pager();
    return std::nullopt;
  } catch (const Failure& f) {
    if (platform::port_failure()) throw;
    return f.message;
  }
}

// One pager: read what it holds (for the log, to know a pager seen before
// and, with --from-pager, to start from), then the settings and addresses
// of this pager, the write and its verify. `given_before` is address A of
// the last pager this batch wrote.
Programmed program_one(const Options& o, const ProgramSettings& settings, const Addresses& addresses,
                       std::optional<std::uint32_t> given_before) {
  start_from_defaults();
  bool read = false;
  std::string reason;
  if (o.from_pager) {
    const auto unread = read_for_change();
    read = !unread;
    if (unread) reason = *unread;
  } else {
    adapter_enable();
    read = fetch_image();
    adapter_release();
    fail_on_port_failure();
  }
  std::vector<std::string> before;
  before.reserve(4);
  for (int n = 0; n < 4; ++n) before.push_back(read ? std::to_string(eepary[n + 1]) : std::string());
  if (read && given_before && eepary[1] == *given_before) return {Outcome::kAgain, {}, {}, {}, std::nullopt};
  // Addresses B to D that were not given are the defaults' 0, or after a
  // read the pager's own.
  const auto given = [&](int n) { return !o.from_pager || n == 0 || settings.address[n]; };
  Outcome outcome = Outcome::kUnread;
  std::string sent;
  std::optional<std::string> port_gone;
  if (read || !o.from_pager) {
    if (!o.from_pager) start_from_defaults();  // the read decoded its addresses into the record
    apply_settings(settings);
    // The stepped addresses stand where apply_settings put (and noted as
    // changed) the given ones.
    for (int n = 0; n < 4; ++n)
      if (given(n)) address_member(n) = addresses[n];
    if (o.from_pager) refuse_image_contradicting_settings_file();
    adapter_enable();
    const bool ok = o.from_pager && !o.all_words ? send_changed_image() : send_image();
    const TransferCause cause = write_failure_cause(ok);
    if (!ok) {
      reason = write_reason(cause);
      sent = sent_words_text(cause);
    }
    // A port or an adapter that stopped answering fails every pager after
    // this one: the batch stops on it rather than wait for pagers there.
    // A port that failed is named with its failure; the pager is logged
    // before the batch stops on it.
    if (cause == TransferCause::kAdapterSilent || cause == TransferCause::kPortFailed) {
      const auto failure = platform::port_failure();
      port_gone = std::string(cause_text(cause, true)) + (failure ? ": " + *failure : std::string()) + "; " +
                  sent_words_text(cause) + "; " + kPutBackText;
    }
    adapter_release();
    if (!port_gone) fail_on_port_failure();
    outcome = ok ? Outcome::kWritten : Outcome::kFailed;
  }
  std::vector<std::string> row = {BatchLog::time_text(std::time(nullptr)),
                                  outcome == Outcome::kWritten ? "ok" : "failed"};
  for (int n = 0; n < 4; ++n)
    row.push_back(given(n) ? std::to_string(addresses[n]) : read ? std::to_string(address_member(n)) : std::string());
  row.push_back(frequency_as_typed());
  row.insert(row.end(), before.begin(), before.end());
  row.push_back(language_word());
  row.push_back(reason);
  return {outcome, row, reason, sent, port_gone};
}

// The addresses for the next pager; the reason the batch ends when one
// would pass 2097151.
std::optional<std::string> step_addresses(const ProgramSettings& settings, std::uint32_t step, Addresses& addresses) {
  for (int n = 0; n < 4; ++n) {
    // An address not given stays the pager's (or the defaults'), and one
    // given as 0 (not used) stays not used on every pager.
    if (!settings.address[n] || addresses[n] == 0) continue;
    const auto next = stepped(addresses[n], step);
    if (!next)
      return std::string("address ") + static_cast<char>('A' + n) + " would pass " + std::to_string(kHighestAddress);
    addresses[n] = *next;
  }
  return std::nullopt;
}

// What the operator needs when the log refused a row: which address the
// pager in the adapter holds, and where the next batch starts.
std::string pager_in_adapter(Outcome outcome, std::uint32_t a, std::uint32_t step) {
  if (outcome != Outcome::kWritten)
    return "the pager in the adapter was not written as " + address_a(a) + "; start the next batch at " + address_a(a);
  const auto next = stepped(a, step);
  return "the pager in the adapter holds " + address_a(a) + " (written and verified); " +
         (next ? "start the next batch at " + address_a(*next) : std::string("no address follows it"));
}

// The line for a pager that was not seen before, with why it failed.
std::string outcome_line(const std::string& pager, const Programmed& p, std::uint32_t a) {
  switch (p.outcome) {
    case Outcome::kWritten: return pager + " written and verified as " + address_a(a) + "; take it out";
    case Outcome::kUnread:
      return pager + " FAILED: " + p.reason + ", so it was not written; " + address_a(a) +
             " goes to the next pager; take it out";
    default:
      return pager + " FAILED: " + p.reason + "; its addresses go to the next pager as " + address_a(a) +
             "; take it out";
  }
}

// Why the batch stops when its adapter or port stopped answering while it
// waited for `pager` to be put in (`present`) or taken out.
Failure port_gone_while_waiting(const std::string& pager, bool present) {
  return Failure{1, "while the batch waited for " + pager + (present ? " to be put in: " : " to be taken out: ") +
                        kAdapterSilentText + "; the batch stops"};
}

// The line for a pager put in while the last one was to be taken out.
std::string another_pager_line(const std::string& pager) {
  return "another pager is in the adapter (it does not hold what the last one held): " + pager;
}

}  // namespace

std::optional<std::uint32_t> stepped(std::uint32_t address, std::uint32_t step) {
  if (address == 0) return address;  // not used: nothing to step
  const std::uint32_t next = address + step;
  if (next > kHighestAddress) return std::nullopt;
  return next;
}

int run_batch(const CommandContext& c, const Options& o, const ProgramSettings& settings) {
  if (!settings.address[0]) fail(2, "--batch needs --address-a, the first address of the batch");
  // Address A tells the batch's pagers apart (a pager that holds the one
  // just given is that pager again): a batch of pagers without one would
  // be pagers alike.
  if (*settings.address[0] == 0)
    fail(2, "--batch needs --address-a from " + std::to_string(kLowestAddress) + " to " +
                std::to_string(kHighestAddress) + ", the first address of the batch: 0 is not used");
  BatchLog log(o.log);
  for (const std::string& note : log.notes()) c.voice.say(note);
  Addresses addresses = {};
  for (int n = 0; n < 4; ++n) addresses[n] = settings.address[n].value_or(0);
  require_adapter();
  const std::uint32_t count = *o.batch;
  const auto of_count = [count](std::uint32_t k) { return std::to_string(k) + " of " + std::to_string(count); };
  int programmed = 0, failed = 0;
  std::optional<std::uint32_t> given_before;  // address A of the last pager written
  std::uint32_t given_to = 0;                 // that pager's number
  std::optional<Failure> ended;               // why the batch ended before its count, said after its summary
  stop_after_signals = 2;
  bool told_in = false;  // the pager in the adapter was said to be pager k
  // Every way the batch ends, a port that failed too, says its summary
  // before why it ended.
  try {
    for (std::uint32_t k = 1; k <= count;) {
      if (!std::exchange(told_in, false)) c.voice.say("put pager " + of_count(k) + " in");
      const Waited in = wait_for_pager(c.voice, true);
      if (in == Waited::kPortGone) {
        ended = port_gone_while_waiting("pager " + of_count(k), true);
        break;
      }
      if (in == Waited::kStopped) break;
      const Programmed p = program_one(o, settings, addresses, given_before);
      if (p.outcome == Outcome::kAgain) {
        c.voice.say("this is pager " + of_count(given_to) + " again: it holds " + address_a(*given_before) +
                    ", which it was given; not written again; take it out");
        const Waited w = wait_for_pager(c.voice, false);
        if (w == Waited::kPortGone) {
          ended = port_gone_while_waiting("pager " + of_count(given_to), false);
          break;
        }
        if (w == Waited::kStopped) break;
        if (w == Waited::kAnother) {
          c.voice.say(another_pager_line("pager " + of_count(k)));
          told_in = true;
        }
        continue;
      }
      const bool ok = p.outcome == Outcome::kWritten;
      ++(ok ? programmed : failed);
      c.voice.bell();
      c.voice.say(outcome_line("pager " + of_count(k), p, addresses[0]));
      if (!p.sent.empty()) c.voice.detail("pager " + of_count(k) + ": " + p.sent);
      if (const auto refused = log.row(p.row)) {
        ended = Failure{
            1, "--log: " + *refused + "; the batch stops: " + pager_in_adapter(p.outcome, addresses[0], o.step)};
        break;
      }
      if (p.port_gone) {
        ended = Failure{1, "pager " + of_count(k) + ": the write failed: " + *p.port_gone + "; the batch stops"};
        break;
      }
      if (ok) {
        given_before = addresses[0];
        given_to = k;
      }
      // The last pager, or a stop request: the batch ends with the pager in.
      if (k == count || platform::pending_signal()) break;
      if (ok) {  // a failed pager's addresses go again
        if (const auto beyond = step_addresses(settings, o.step, addresses)) {
          ended = Failure{1, "the batch ended short, " + std::to_string(programmed) + " of " + std::to_string(count) +
                                 " pagers programmed: the next " + *beyond};
          break;
        }
      }
      const Waited w = wait_for_pager(c.voice, false);
      if (w == Waited::kPortGone) {
        ended = port_gone_while_waiting("pager " + of_count(k), false);
        break;
      }
      if (w == Waited::kStopped) break;
      ++k;
      if (w == Waited::kAnother) {
        c.voice.say(another_pager_line("pager " + of_count(k)));
        told_in = true;
      }
    }
  } catch (const Failure& f) {
    ended = f;
  }
  save_before_success();
  c.voice.say("batch: " + std::to_string(programmed) + " programmed, " + std::to_string(failed) + " failed");
  if (ended) fail(ended->status, ended->message);
  if (const int sig = platform::pending_signal())
    fail(128 + sig, "the batch stopped by " + signal_name(sig) + " after the current pager");
  return failed == 0 ? 0 : 1;
}

}  // namespace cli
