#include "cli/chip_access.h"

#include <cstring>

#include "app/startup.h"
#include "cli/failure.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/port_addresses.h"
#include "platform/services.h"
#include "platform/signals.h"
#include "record/failed_transfer.h"

namespace cli {

std::string signal_name(int sig) { return std::string("SIG") + sigabbrev_np(sig); }

void require_adapter() {
  if (!find_adapter()) fail(1, "no adapter answers on the parallel ports at " + platform::all_port_bases_text());
  prepare_port();
}

void fail_on_port_failure() {
  if (const auto failure = platform::port_failure()) fail(1, "the port failed: " + *failure);
}

void require_pager() {
  const PagerPresence presence = pager_presence();
  if (presence == PagerPresence::kAnswers) return;
  adapter_release();
  fail_on_port_failure();
  fail(1, presence == PagerPresence::kDoLow ? kDoLowText : kNoPagerText);
}

Words read_whole_chip() {
  require_adapter();
  Words words{};
  std::uint16_t again[kWholeChip];
  adapter_enable();
  require_pager();
  read_words(words.data(), kWholeChip);
  const int differing = verify_words(words.data(), kWholeChip, again);
  const bool zeros = all_words_zero(words.data(), kWholeChip);
  const TransferCause cause = differing != 0 || zeros ? failed_transfer_cause() : TransferCause::kPager;
  adapter_release();
  fail_on_port_failure();
  // What the pager itself did wrong, once the adapter and the port are known to answer.
  const std::string why = cause == TransferCause::kPager ? "check the cable" : cause_text(cause, false);
  if (differing != 0)
    fail(1, "the pager did not read the same twice (" + std::to_string(differing) + " words differ); " + why);
  if (zeros)
    fail(1, "the read failed: every word reads 0x0000; " + (cause == TransferCause::kPager ? kDoLowText : why));
  return words;
}

TransferCause write_failure_cause(bool ok) {
  return ok && !platform::port_failure() ? TransferCause::kPager : failed_transfer_cause();
}

void fail_on_failed_write(bool ok, TransferCause cause, const std::string& pager_fault, const std::string& done,
                          const std::string& put_back) {
  if (const auto failure = platform::port_failure())
    fail(1, "the port failed: " + *failure + "; " + sent_words_text() + "; " + put_back);
  report_stopped_write(ok ? done : "the write failed", put_back);
  if (ok) return;
  const std::string why = cause == TransferCause::kPager ? pager_fault : cause_text(cause, true);
  fail(1, "the write failed: " + why + "; " + sent_words_text() + "; " + put_back);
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
