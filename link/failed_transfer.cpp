#include "link/failed_transfer.h"

#include <algorithm>

#include "adapters/adapter_lines.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/services.h"
#include "record/working_record.h"

std::string last_failed_transfer;
std::vector<std::string> failed_writes_that_sent;

namespace {

// The fields of the EEPROM's words, each by the last word it takes.
struct WordField {
  int last;
  const char* name;
};
constexpr WordField kWordFields[] = {
    {1, "address A"},          {3, "address B"},          {5, "address C"},
    {7, "address D"},          {8, "option word"},        {9, "word 9"},
    {11, "frequency"},         {12, "marker word"},       {15, "synthesizer dividers and re-alert period"},
    {16, "password"},          {18, "LCD words"},         {178, "message area"},
    {197, "words 179 to 197"}, {255, "words 198 to 255"},
};

const char* field_of(int word) {
  for (const WordField& f : kWordFields)
    if (word <= f.last) return f.name;
  return "";
}

}  // namespace

bool adapter_still_answers() {
  using platform::in_byte, platform::kDataLoopOut, platform::kStatusLoopIn;
  const bool was_high = (in_byte(lptdata) & kDataLoopOut) != 0;
  line_low(kDataLoopOut);
  const bool low = (in_byte(lptstat) & kStatusLoopIn) == 0;
  line_high(kDataLoopOut);
  const bool high = (in_byte(lptstat) & kStatusLoopIn) != 0;
  if (!was_high) line_low(kDataLoopOut);
  return low && high && !platform::port_failure();
}

TransferCause failed_transfer_cause(bool writing) {
  if (platform::port_failure()) return TransferCause::kPortFailed;
  if (!adapter_still_answers()) return TransferCause::kAdapterSilent;
  if (writing && ready_timed_out) return TransferCause::kPager;
  switch (pager_presence()) {
    case PagerPresence::kDoLow: return TransferCause::kDoLow;
    case PagerPresence::kAbsent: return TransferCause::kNoPager;
    case PagerPresence::kAnswers: break;
  }
  // A word whose two reads agree on a wrong value was not taken, whatever
  // else read two ways.
  if (writing && !weak_cells.empty() && words_read_wrong == 0) return TransferCause::kWeakCell;
  return TransferCause::kPager;
}

std::string weak_cells_text() {
  const std::size_t weak = weak_cells.size();
  std::string text = weak == 1 ? kWeakCellText : kWeakCellsText;
  const std::size_t named = std::min(weak, static_cast<std::size_t>(kWeakCellsNamed));
  for (std::size_t n = 0; n < named; ++n) {
    if (n > 0) text += n + 1 == weak ? " and " : ", ";
    text += std::to_string(weak_cells[n].word);
  }
  if (weak > named) text += " and " + std::to_string(weak - named) + " more";
  return text + (weak == 1 ? kWeakCellWhy : kWeakCellsWhy);
}

std::string cause_text(TransferCause cause, bool writing) {
  switch (cause) {
    case TransferCause::kPortFailed: return kPortFailedText;
    case TransferCause::kAdapterSilent: return kAdapterSilentText;
    case TransferCause::kDoLow: return kDoLowText;
    case TransferCause::kNoPager: return kNoPagerText;
    case TransferCause::kWeakCell: return weak_cells_text();
    case TransferCause::kPager: break;
  }
  return writing ? kPagerDidNotTakeText : kPagerDidNotReadText;
}

bool all_words_zero(const std::uint16_t* words, int count) {
  for (int n = 0; n < count; ++n)
    if (words[n] != 0) return false;
  return true;
}

std::string sent_words_text(TransferCause cause) {
  const std::size_t sent = sent_addresses.size();
  if (sent == 0) return "no word was sent";
  std::string fields;
  const char* last = nullptr;
  for (const std::uint8_t a : sent_addresses) {
    const char* f = field_of(a);
    if (f == last) continue;
    fields += std::string(last ? ", " : "") + f;
    last = f;
  }
  // Only a pager that still answers tells what it took: words sent to a
  // chip that is gone, or over a DO line that is broken, may each have been
  // taken or not.
  const bool known = cause == TransferCause::kPager || cause == TransferCause::kWeakCell;
  return std::to_string(sent) + (sent == 1 ? " word was" : " words were") + " sent (" + fields + ")" +
         (known ? "" : ", how many of them the pager took is not known");
}

namespace {
// Whether last_failed_transfer is the last of failed_writes_that_sent.
bool last_is_a_write_that_sent = false;
}  // namespace

void note_screen_transfer(bool ok, bool writing) {
  if (ok) {
    last_failed_transfer.clear();
    last_is_a_write_that_sent = false;
    if (writing) failed_writes_that_sent.clear();
    return;
  }
  std::string note = writing ? "F1: the write failed: " : "F4: the read failed: ";
  const TransferCause cause = failed_transfer_cause(writing);
  note += cause_text(cause, writing);
  // F1 sends before it asks for the pager: a DO line held high by its
  // pull-up (a broken wire) reads as no pager, and a chip behind it may have
  // taken the words sent.
  last_is_a_write_that_sent = writing && !sent_addresses.empty();
  if (last_is_a_write_that_sent) {
    note += "; " + sent_words_text(cause) + "; " + kPutBackText;
    failed_writes_that_sent.push_back(note);
  }
  last_failed_transfer = note;
}

void clear_screen_transfer_notes() {
  last_failed_transfer.clear();
  last_is_a_write_that_sent = false;
  failed_writes_that_sent.clear();
}

std::vector<std::string> screen_transfer_lines() {
  std::vector<std::string> lines = failed_writes_that_sent;
  if (!last_failed_transfer.empty() && !last_is_a_write_that_sent) lines.push_back(last_failed_transfer);
  return lines;
}
