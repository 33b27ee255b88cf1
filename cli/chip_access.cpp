#include "cli/chip_access.h"

#include <cstring>

#include "adapters/port_addresses.h"
#include "app/startup.h"
#include "cli/failure.h"
#include "cli/voice.h"
#include "link/failed_transfer.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/hex_text.h"
#include "platform/services.h"
#include "platform/signals.h"

namespace cli {

std::string signal_name(int sig) { return std::string("SIG") + sigabbrev_np(sig); }

std::optional<std::uint8_t> data_register_loses(std::uint16_t base) {
  for (const std::uint8_t pattern : kRegisterPatterns) {
    platform::out_byte(base, pattern);
    if (const std::uint8_t read = platform::in_byte(base); read != pattern) return read;
  }
  return std::nullopt;
}

std::string register_lost_text(std::uint8_t read) {
  return "the data register does not keep what is written (it reads 0x" + platform::hex_digits(read, 2) +
         "): the port's mode as the BIOS set it (choose SPP or bidirectional in the BIOS setup), or a broken port";
}

namespace {

// No adapter answered: a port that cannot be used says so first and alone;
// else what the detection saw at each port it reaches. Ports --port named
// are each named: those that cannot be used with their problems, then
// those that could be, where no adapter answers.
[[noreturn]] void fail_without_adapter() {
  if (const auto problem = platform::take_port_problem()) {
    const auto reached = platform::named_ports_text();
    if (!reached) fail(1, *problem);
    std::string text = *problem;
    while (const auto more = platform::take_port_problem()) text += "; " + *more;
    platform::release_ports();
    fail(1, text + "; no adapter answers on " + *reached);
  }
  // A port whose register accesses failed answers nothing after it: its
  // failure is the news, not what the ports read since.
  fail_on_port_failure();
  if (const auto silent = platform::silent_adapter_text()) {
    platform::release_ports();
    fail(1, *silent);
  }
  // The ports --port named, or every port base the detection looks at.
  std::string text = "no adapter answers on " +
                     platform::named_ports_text().value_or("the parallel ports at " + platform::all_port_bases_text());
  for (const std::uint16_t base : platform::kPortBases)
    if (platform::port_reached(base))
      if (const auto read = data_register_loses(base))
        text += "; at " + platform::hex_address(base) + " " + register_lost_text(*read);
  platform::release_ports();
  fail(1, text);
}

}  // namespace

void require_adapter() {
  if (!find_adapter()) {
    stop_if_requested("nothing was read or written");
    fail_without_adapter();
  }
  prepare_port();
  platform::release_ports();  // detection is done; each transfer claims its port
}

void fail_on_port_failure() {
  if (const auto failure = platform::port_failure()) fail(1, "the port failed: " + *failure);
}

void require_pager() {
  const PagerPresence presence = pager_presence();
  if (presence == PagerPresence::kAnswers) return;
  // A port gone since the detection reads as an adapter without a pager
  // (0xFF) or with DO held low (0x00): the adapter is asked first.
  const bool adapter_answers = adapter_still_answers();
  adapter_release();
  fail_on_port_failure();
  if (!adapter_answers) fail(1, kAdapterSilentText);
  fail(1, presence == PagerPresence::kDoLow ? kDoLowText : kNoPagerText);
}

Words read_whole_chip() {
  require_adapter();
  Words words{};
  std::uint16_t again[kWholeChip];
  adapter_enable();
  require_pager();
  read_words(words.data(), kWholeChip);
  const int differing = reread_words(words.data(), kWholeChip, again);
  const bool zeros = all_words_zero(words.data(), kWholeChip);
  // Run even after two reads that agree: a card that is gone reads 0xFFFF
  // in every word, as an erased pager does.
  const TransferCause cause = failed_transfer_cause(false);
  adapter_release();
  fail_on_port_failure();
  // What the pager itself did wrong, once the adapter and the port are known to answer.
  const std::string differ = "the pager did not read the same twice (" +
                             counted(static_cast<std::size_t>(differing), "word") +
                             (differing == 1 ? " differs)" : " differ)");
  // What stopped answering comes first; the pager's own fault only once the adapter and the port answer.
  if (cause != TransferCause::kPager)
    fail(1, std::string("the read failed: ") + cause_text(cause, false) + (differing != 0 ? "; " + differ : ""));
  if (differing != 0) fail(1, differ + "; check the cable");
  if (zeros) fail(1, std::string("the read failed: every word reads 0x0000; ") + kDoLowText);
  return words;
}

TransferCause write_failure_cause(bool ok) {
  return ok && !platform::port_failure() ? TransferCause::kPager : failed_transfer_cause(true);
}

void fail_on_failed_write(bool ok, TransferCause cause, const std::string& pager_fault, const std::string& done,
                          const std::string& put_back) {
  if (const auto failure = platform::port_failure())
    fail(1, "the port failed: " + *failure + "; " + sent_words_text(TransferCause::kPortFailed) + "; " + put_back);
  report_stopped_write(ok ? done : "the write failed", put_back);
  if (ok) return;
  const std::string why = cause == TransferCause::kPager ? pager_fault : cause_text(cause, true);
  fail(1, "the write failed: " + why + "; " + sent_words_text(cause) + "; " + put_back);
}

void stop_if_requested(const std::string& what_then) {
  if (const int sig = platform::pending_signal()) fail(128 + sig, "stopped by " + signal_name(sig) + "; " + what_then);
}

void report_stopped_write(const std::string& done, const std::string& put_back) {
  const int sig = platform::pending_signal();
  if (!sig) return;
  if (write_stopped)
    fail(128 + sig, "stopped by " + signal_name(sig) + " during the write, after sending EWDS, before word " +
                        std::to_string(stopped_before) + ": " + sent_words_text() + ", the words from " +
                        std::to_string(stopped_before) + " on not; " + put_back);
  fail(128 + sig, done + ", then stopped by " + signal_name(sig));
}

void save_before_success() {
  if (const auto error = platform::save_ports()) fail(1, "the pager file was not saved: " + *error);
}

}  // namespace cli
