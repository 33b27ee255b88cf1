#include "cli/batch.h"

#include <ctime>

#include "cli/batch_log.h"
#include "cli/chip_access.h"
#include "cli/failure.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/services.h"
#include "platform/signals.h"
#include "record/option_values.h"
#include "record/read_write.h"
#include "record/working_record.h"

namespace cli {

namespace {

std::string now_text() {
  char s[32];
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%S%z", &local);
  return s;
}

// Waits, polling the pager's presence every 100 ms, until a pager answers
// (or no longer answers); false when a stop request came first.
bool wait_for_pager(bool present) {
  for (;;) {
    if (platform::pending_signal()) return false;
    adapter_enable();
    const bool answers = pager_answers();
    adapter_release();
    fail_on_port_failure();
    if (answers == present) return true;
    platform::delay_ms(100);
  }
}

std::string frequency_as_typed() {
  std::string s;
  for (int p = 0; p < 8; ++p) s.push_back(p == 3 ? '.' : static_cast<char>('0' + (valuex[0][p] & 0xF)));
  return s;
}

std::string language_word() {
  const OptionValue* v = option_value_by_state(OptionField::kPagerLanguage, code.language);
  return v ? v->word : std::to_string(code.language);
}

// One pager: what it held before (for the log), then the write; the log's
// row after the time and the result.
struct Programmed {
  bool ok;
  std::string row;
};

Programmed program_one(const ProgramSettings& settings, const std::uint32_t (&addresses)[4]) {
  start_from_defaults();
  apply_settings(settings);
  for (int n = 0; n < 4; ++n) address_member(n) = addresses[n];
  adapter_enable();
  const bool read = fetch_image();
  std::string before;
  for (int n = 0; n < 4; ++n) before += ',' + (read ? std::to_string(eepary[n + 1]) : std::string());
  const bool ok = send_image();
  adapter_release();
  fail_on_port_failure();
  std::string row = now_text() + (ok ? ",ok" : ",failed");
  for (const std::uint32_t a : addresses) row += ',' + std::to_string(a);
  row += ',' + frequency_as_typed() + before + ',' + language_word();
  return {ok, row};
}

// The addresses for the next pager; false when one would pass 2097151.
bool step_addresses(const CommandContext& c, const ProgramSettings& settings, std::uint32_t step,
                    std::uint32_t (&addresses)[4]) {
  for (int n = 0; n < 4; ++n) {
    if (n > 0 && !settings.address[n]) continue;
    const auto next = stepped(addresses[n], step);
    if (!next) {
      c.voice.say(std::string("address ") + static_cast<char>('A' + n) + " would pass 2097151; the batch ends");
      return false;
    }
    addresses[n] = *next;
  }
  return true;
}

}  // namespace

std::optional<std::uint32_t> stepped(std::uint32_t address, std::uint32_t step) {
  std::uint32_t next = address + step;
  if (next >= 1 && next <= 7) next = 8;
  if (next > 2097151) return std::nullopt;
  return next;
}

int run_batch(const CommandContext& c, const Options& o, const ProgramSettings& settings) {
  if (!settings.address[0]) fail(2, "--batch needs --address-a, the first address of the batch");
  BatchLog log(o.log);
  std::uint32_t addresses[4] = {};
  for (int n = 0; n < 4; ++n) addresses[n] = settings.address[n].value_or(0);
  require_adapter();
  const std::uint32_t count = *o.batch;
  const auto of_count = [count](std::uint32_t k) { return std::to_string(k) + " of " + std::to_string(count); };
  int programmed = 0, failed = 0;
  stop_after_signals = 2;
  for (std::uint32_t k = 1; k <= count; ++k) {
    c.voice.say("put pager " + of_count(k) + " in");
    if (!wait_for_pager(true)) break;
    const Programmed p = program_one(settings, addresses);
    log.row(p.row);
    ++(p.ok ? programmed : failed);
    c.voice.bell();
    c.voice.say("pager " + of_count(k) + " " +
                (p.ok ? "written and verified" : "FAILED, its addresses go to the next pager") + " as address A " +
                std::to_string(addresses[0]) + "; take it out");
    if (platform::pending_signal() || !wait_for_pager(false)) break;
    if (p.ok && !step_addresses(c, settings, o.step, addresses)) break;  // a failed pager's addresses go again
  }
  save_before_success();
  c.voice.say("batch: " + std::to_string(programmed) + " programmed, " + std::to_string(failed) + " failed");
  if (const int sig = platform::pending_signal())
    fail(128 + sig, "the batch stopped by " + signal_name(sig) + " after the current pager");
  return failed == 0 ? 0 : 1;
}

}  // namespace cli
