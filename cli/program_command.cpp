// program: a pager written as F1 writes it, from the defaults or from what
// the pager holds, with the settings of the command line; or that image
// into a file; or a batch of pagers.
#include "app/value_display.h"
#include "cli/batch.h"
#include "cli/chip_access.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/image_files.h"
#include "cli/image_report.h"
#include "cli/program_settings.h"
#include "cli/settings_table.h"
#include "cli/voice.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "record/image_layout.h"
#include "record/read_write.h"
#include "record/working_record.h"

namespace cli {

namespace {

// program --output: the image F1 would send, as a pager file: words 0 to
// 197 as built, 198 to 255 erased.
int write_image_file(const CommandContext& c, const std::string& path) {
  build_image();
  Words words{};
  words.fill(0xFFFF);
  for (int n = 0; n < kImageWords; ++n) words[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(eeprom[n]);
  stop_if_requested("nothing was written");
  if (path == "-") {
    write_image_to_output(words);
    return 0;
  }
  const bool replaces = check_output_file(path, c.options.force);
  if (auto error = save_image_file(path, words, replaces))
    fail(1, "cannot write the image " + *error + "; " + path + (replaces ? " is as it was" : " was not written"));
  c.voice.say(path + ": the image of " + std::to_string(kImageWords) + " words written, no pager touched");
  return 0;
}

}  // namespace

// --from-pager: the record as F4 leaves it, from a good read.
void start_from_pager() {
  adapter_enable();
  const bool good = fetch_image();
  const TransferCause cause = good ? TransferCause::kPager : failed_transfer_cause(false);
  adapter_release();
  fail_on_port_failure();
  if (!good)
    fail(1, std::string(cause == TransferCause::kPager ? "the pager did not read: " : "the read failed: ") +
                cause_text(cause, false));
  take_image();
  sync_option_mirrors();
  keep_spf_as_read();
}

namespace {

// The write and its verify; only the words that differ from the pager's
// after a read, unless every word is asked for.
int write_pager(const CommandContext& c, bool changed_only) {
  stop_if_requested("nothing was written to the pager");
  stop_after_signals = 2;  // the first stop request lets the write and its verify finish
  adapter_enable();
  const bool ok = changed_only ? send_changed_image() : send_image();
  const TransferCause cause = write_failure_cause(ok);
  adapter_release();
  fail_on_failed_write(ok, cause, kPagerDidNotTakeText, "pager written and verified", kPutBackText);
  save_before_success();
  c.voice.say(changed_only ? "pager written (" + counted(static_cast<std::size_t>(words_sent), "word") +
                                 " that differed) and verified"
                           : std::string("pager written and verified"));
  return 0;
}

}  // namespace

int program(const CommandContext& c) {
  read_program_settings_file(c.options);  // a file that cannot be read is refused before any pager is
  // With --from-pager (one pager), the file's settings are taken once the
  // pager is read: those it holds already are left as they are.
  const bool after_read = c.options.from_pager && !c.options.batch;
  const Options o = after_read ? c.options : with_settings_file(c.options);
  const ProgramSettings settings = checked_settings(o);  // before anything reaches the pager
  if (!o.from_pager) {                                   // the image is known before any pager is read
    apply_settings(settings);
    if (o.batch || o.output) refuse_image_contradicting_settings_file(SettingsBase::kNone);
  }
  if (o.batch) return run_batch(c, o, settings);
  if (!o.output || o.from_pager) {
    require_adapter();
    adapter_enable();
    require_pager();
    adapter_release();
  }
  if (o.from_pager) {
    start_from_pager();
    Words held{};
    held.fill(0xFFFF);
    for (int n = 0; n < kImageWords; ++n) held[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(eeprom[n]);
    const nlohmann::ordered_json as_read = image_report(held.data(), "pager");
    apply_settings(checked_settings(with_settings_file(c.options, &as_read)));
    refuse_image_contradicting_settings_file(SettingsBase::kAsRead);
  } else if (!o.output) {
    refuse_image_contradicting_settings_file(SettingsBase::kReadPager);
  }
  if (o.output) return write_image_file(c, *o.output);
  return write_pager(c, o.from_pager && !o.all_words);
}

}  // namespace cli
