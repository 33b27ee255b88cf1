// dump, restore and verify: the whole chip into a file, from a file, and
// against a file or a settings file.
#include <exception>

#include "cli/chip_access.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/image_files.h"
#include "cli/image_report.h"
#include "cli/overrides.h"
#include "cli/settings_table.h"
#include "cli/voice.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/hex_text.h"
#include "platform/signals.h"
#include "record/image_layout.h"

namespace cli {

namespace {

std::string whole_chip() { return std::to_string(kWholeChip) + " words"; }

int dump_to_output() {
  require_output_not_terminal("dump");
  const Words words = read_whole_chip();
  stop_if_requested("nothing was written");
  write_image_to_output(words);
  return 0;
}

// What the restore's write did: whether every ready poll ended in ready,
// the words read back into `got`, and why it failed when it did.
struct RestoreWrite {
  bool all_ready;
  TransferCause cause;
};

// The restore's write, after reading what the pager holds already (unless
// every word is to be written). The pager is read twice: a word whose two
// reads differ (a weak bit) is written whatever it seemed to hold, so that
// a wrong read never skips a word that needs writing.
RestoreWrite write_over(const Words& words, bool all_words, std::uint16_t (&got)[kWholeChip]) {
  require_adapter();
  adapter_enable();
  require_pager();
  std::uint16_t held[kWholeChip];
  if (!all_words) {
    std::uint16_t again[kWholeChip];
    read_words(held, kWholeChip);
    reread_words(held, kWholeChip, again);
    for (int n = 0; n < kWholeChip; ++n)
      if (again[n] != held[n]) held[n] = static_cast<std::uint16_t>(~words[static_cast<std::size_t>(n)]);
    // Reads that differ because the adapter or the port went away are no
    // reason to write anything.
    if (const TransferCause cause = failed_transfer_cause(false); cause != TransferCause::kPager) {
      adapter_release();
      fail_on_port_failure();
      fail(1, std::string("the read failed: ") + cause_text(cause, false) + "; nothing was written to the pager");
    }
  }
  if (platform::pending_signal()) adapter_release();
  stop_if_requested("nothing was written to the pager");
  stop_after_signals = 2;  // the first stop request lets the write finish
  const bool all_ready = write_words(words.data(), kWholeChip, all_words ? nullptr : held);
  const int differing = verify_words(words.data(), kWholeChip, got);
  const TransferCause cause = write_failure_cause(all_ready && differing == 0);
  adapter_release();
  return {all_ready, cause};
}

int verify_settings(const CommandContext& c) {
  const Options& o = c.options;
  if (o.file) fail(2, "verify takes a FILE or --settings, not both");
  const ComparedSettings wanted = settings_to_compare(*o.settings);
  const Words held = read_whole_chip();
  stop_if_requested("nothing was compared");
  const auto lines = differing_settings(wanted, image_report(held.data(), "pager"));
  c.voice.first_ten(lines, "setting");
  const std::string file = input_name(*o.settings);
  if (!lines.empty()) fail_different("the pager differs from " + file + " in " + counted(lines.size(), "setting"));
  c.voice.say(file + ": the pager holds these settings");
  return 0;
}

}  // namespace

int dump(const CommandContext& c) {
  const std::string& path = *c.options.file;
  const bool force = c.options.force;
  if (path == "-") return dump_to_output();
  const bool replaces = check_output_file(path, force);
  const Words words = read_whole_chip();
  // What a dump that stops or does not fit leaves: the file as it was.
  const std::string untouched = path + (replaces ? " is as it was" : " was not written");
  stop_if_requested(untouched);
  if (auto error = save_image_file(path, words, force)) fail(1, "cannot write the dump " + *error + "; " + untouched);
  if (const int sig = platform::pending_signal())
    fail(128 + sig, path + ": " + whole_chip() + " read from the pager, then stopped by " + signal_name(sig));
  c.voice.say(path + ": " + whole_chip() + " read from the pager");
  return 0;
}

namespace {

// What restore left out of its write, said after the words it wrote: the
// words the pager held already; nothing when it wrote every one.
std::string held_already(int written) {
  if (written >= kWholeChip) return "";
  return written == 0 ? " (the pager held them all already)" : " (the others held them already)";
}

}  // namespace

void check_restored_image(const std::string& path, const Words& words, const Options& o) {
  const bool swapped = byte_swapped(words.data());
  if (o.byte_swap && !swapped)
    fail(2, "--byte-swap: " + input_name(path) + ": the marker word does not read 0xA55A, so its bytes are not " +
                "swapped; restore it without --byte-swap");
  if (swapped)
    refuse_unless(o.byte_swap || o.raw, input_name(path) + ": " + kByteSwapped +
                                            "; --byte-swap writes it swapped back, --raw as it is, or " +
                                            byte_swap_recipe(path));
}

int restore(const CommandContext& c) {
  const std::string& path = *c.options.file;
  Words words = load_image(path);
  check_restored_image(path, words, c.options);
  if (c.options.byte_swap)
    for (std::uint16_t& w : words) w = static_cast<std::uint16_t>(byte_exchange(w));
  std::uint16_t got[kWholeChip];
  const RestoreWrite w = write_over(words, c.options.all_words, got);
  // Each word that reads back wrong, when the pager itself is at fault: a
  // word sent as written, one not sent (it seemed to hold its value, or the
  // write ended before it) as the file holds it, a weak cell with both its
  // reads; none that a stop request kept the write from reaching.
  bool sent[kWholeChip] = {};
  for (const std::uint8_t a : sent_addresses) sent[a] = true;
  const WeakCell* weak[kWholeChip] = {};
  for (const WeakCell& w : weak_cells) weak[w.word] = &w;
  std::vector<std::string> differing;
  for (int n = 0; n < kWholeChip; ++n) {
    const std::uint16_t want = words[static_cast<std::size_t>(n)];
    if (got[n] == want) continue;
    const std::uint16_t read = weak[n] ? weak[n]->first : got[n];
    std::string line = sent[n] ? word_difference(n, "wrote", want, "reads", read)
                               : word_difference(n, path + " holds", want, "the pager", read);
    if (weak[n]) line += n == kPasswordSlot ? kWeakCellWhy : ", then " + platform::hex_word(weak[n]->second);
    differing.push_back(line);
    const bool not_reached = write_stopped && n >= stopped_before;
    const bool pagers_own = w.cause == TransferCause::kPager || w.cause == TransferCause::kWeakCell;
    if (pagers_own && !not_reached) c.voice.error(differing.back());
  }
  const std::string put_back = "'km7704 restore " + path + "' again once the cause is fixed, or " + kPutBackText;
  const bool ok = w.all_ready && differing.empty();
  const std::string pager_fault =
      w.all_ready ? counted(differing.size(), "word") + " read back differently" : kPagerDidNotTakeText;
  fail_on_failed_write(ok, w.cause, pager_fault,
                       path + ": " + std::to_string(words_sent) + " of " + whole_chip() + " written and verified",
                       put_back);
  save_before_success();
  c.voice.say(path + ": " + std::to_string(words_sent) + " of " + whole_chip() + " written" + held_already(words_sent) +
              ", all verified");
  return 0;
}

namespace {

int verify_command(const CommandContext& c) {
  const Options& o = c.options;
  if (o.settings) return verify_settings(c);
  if (!o.file) fail(2, "verify needs a FILE or --settings FILE.json");
  const Words expected = load_image(*o.file);
  const Words held = read_whole_chip();
  stop_if_requested("nothing was compared");
  const std::string file = input_name(*o.file);
  std::vector<std::string> differing;
  for (std::size_t n = 0; n < held.size(); ++n)
    if (held[n] != expected[n])
      differing.push_back(word_difference(static_cast<int>(n), file + " holds", expected[n], "the pager", held[n]));
  c.voice.first_ten(differing, "word");
  if (!differing.empty()) fail_different("the pager differs from " + file + " in " + counted(differing.size(), "word"));
  c.voice.say(file + ": the pager holds the same " + whole_chip());
  return 0;
}

}  // namespace

// As cmp: a failure that is not a difference (no adapter, no pager, a read
// that failed, a file that cannot be read) is trouble.
int verify(const CommandContext& c) {
  try {
    return verify_command(c);
  } catch (const Differences&) {
    throw;
  } catch (Failure& f) {
    if (f.status == kStatusDifferent) f.status = kStatusTrouble;
    throw;
  } catch (const std::exception& e) {
    fail(kStatusTrouble, e.what());
  }
}

}  // namespace cli
