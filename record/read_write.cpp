#include "record/read_write.h"

#include <cstdint>
#include <span>
#include <vector>

#include "app/value_display.h"
#include "link/failed_transfer.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/services.h"
#include "record/image_layout.h"
#include "record/option_values.h"
#include "record/pager_as_read.h"
#include "record/working_record.h"
#include "status/status_line.h"

using namespace platform;

namespace {

// A result on the status line; a failure with the bell. The operator
// acknowledges it with a key pressed after it is shown.
void show_result(const StatusText& result) {
  paint_row(kStatusRow, result.colour, result.text);
  if (result.colour == kErrorColour) console_put(7);
  read_key();
}

// Cleared in the colour of the text it held.
void clear_status_line() {
  clear_row(kStatusRow);
  set_colour(kNormalColour);
}

// With the adapter enabled, before a write that would put bits kept from a
// read back: whether the pager in the adapter is still the one they were
// read from (or last written to), another one (or none), or whether the
// port, the adapter or its DO wire failed, which says nothing of the pager.
enum class PagerCheck { kSame, kAnother, kLinkFailed };

// F1 refused to put the kept bits back onto the pager in the adapter, and
// no read or write came since: an F1 that finds another pager again writes
// the screen's values as onto a new pager; one that finds the pager the
// bits belong to (a contact lost for a moment, the pager put back) keeps them.
bool refused_another_pager = false;
PagerCheck check_pager_in_the_adapter() {
  const std::span<const std::uint8_t> addresses = pager_check_addresses();
  std::vector<std::uint16_t> words(addresses.size());
  if (!read_words_at(addresses, words.data())) return PagerCheck::kLinkFailed;
  if (still_the_pager(words.data())) return PagerCheck::kSame;
  switch (failed_transfer_cause(false)) {
    case TransferCause::kPortFailed:
    case TransferCause::kAdapterSilent:
    case TransferCause::kDoLow: return PagerCheck::kLinkFailed;
    case TransferCause::kNoPager:
    case TransferCause::kWeakCell:
    case TransferCause::kPager: break;
  }
  return PagerCheck::kAnother;
}

// A write that failed before it sent a word, for the line after the screen.
void note_nothing_sent() {
  sent_addresses.clear();
  words_sent = 0;
  ready_timed_out = false;
  note_screen_transfer(false, true);
}

// The dividers the image carries when they are not the pager's as read:
// the frequency calculation's, or for a frequency a read found, the
// synthesizer's for it as a typed one would get them (R as it was between
// the bands). The record's own stay those of the last calculation.
struct Dividers {
  std::uint32_t n, r;
};
Dividers dividers_to_write() {
  if (Frequncy == kDefaultFrequency && !frequency_as_read()) {
    N_Counter = n_counter_for(Frequncy);
    R_Counter = 640;
  }
  if (frequency_as_read() || !frequency_from_read()) return {N_Counter, R_Counter};
  const SynthesizerBand* band = band_of(Frequncy);
  return {n_counter_for(Frequncy), band ? band->r_counter : R_Counter};
}

}  // namespace

void build_image() {
  for (int n = 1; n <= 4; ++n) eepary[n] = address_member(n - 1);
  for (int n = 8; n <= 16; ++n) eeprom[n] = eepary[n];
  for (int n = 0; n < 4; ++n) {
    eeprom[2 * n] = address_first_word(eepary[n + 1]);
    eeprom[2 * n + 1] = address_second_word(eepary[n + 1]);
  }
  for (int n = 0; n < 4; ++n) eeprom[2 * n] |= address_enable_flag(eepary[n + 1]);
  eeprom[10] = frequency_mhz_word(valuex[0]);
  eeprom[11] = frequency_fraction_word(valuex[0]);
  eeprom[kMarkerSlot] = kMarkerWord;
  // After a good read the pager's own dividers stay unless a frequency was
  // typed: the default-frequency rule is for the program's start value, not
  // for a pager that happens to be on it.
  const Dividers dividers = dividers_to_write();
  eeprom[13] = counter_high_word(dividers.n, ReAlert_Count);
  eeprom[14] = byte_exchange(dividers.n);
  eeprom[15] = byte_exchange(dividers.r);
  eeprom[16] = byte_exchange(PassWord);
  eeprom[17] = byte_exchange(Lcd0_Ctr_Reg);
  eeprom[18] = byte_exchange(Lcd1_Ctr_Adc);
  eeprom[kMessageSlot] = word_sum(eeprom);
  if (MessageRows table = message_table(code.language)) pack_messages(table, eeprom);
  keep_what_nobody_changed(eeprom);
}

bool send_image() {
  write_check = 0;
  build_image();
  // A write has succeeded only when every word was taken (no ready poll
  // timed out), the marker word reads back, and every word reads back as
  // sent: a write cut short, or a pager that already held the marker, must
  // not pass.
  const bool all_ready = eepwr();
  checkwrite();
  const int differing = eepverify_write();
  return all_ready && write_check == kMarkerWord && differing == 0 && !port_failure();
}

bool send_changed_image() {
  write_check = 0;
  std::uint16_t held[kImageWords];
  for (int n = 0; n < kImageWords; ++n) held[n] = static_cast<std::uint16_t>(eeprom[n]);
  build_image();
  const bool all_ready = eepwr_changed(held);
  checkwrite();
  const int differing = eepverify_write();
  return all_ready && write_check == kMarkerWord && differing == 0 && !port_failure();
}

bool fetch_image() {
  note_read_started();  // whatever this read finds, the pager may be another one
  refused_another_pager = false;
  eeprd();
  // A second read must give the same words: a pager pulled out or a
  // disturbed line during the read would otherwise pass as good whenever
  // the marker word came through.
  const int differing = eepverify();
  for (int n = 0; n < 4; ++n) eepary[n + 1] = decode_address(eeprom[2 * n], eeprom[2 * n + 1]);
  return eeprom[kMarkerSlot] == kMarkerWord && differing == 0 && !port_failure();
}

void take_image() {
  for (int n = 0; n < 4; ++n) address_member(n) = eepary[n + 1];
  for (int n = 8; n <= 17; ++n) eepary[n] = eeprom[n];
  code.language = static_cast<std::uint8_t>((eepary[8] & kSpfLanguage) >> 12);  // 5 to 7 too
  Date_Format = option_value_by_spf(OptionField::kDateFormat, eepary[8])->state;
  // 1 for a re-alert that is on, whatever its period.
  ReAlert_Time = option_value_by_spf(OptionField::kReAlertTime, eepary[8])->state;
  Re1Alert_Count = eeprom[13] & 0xFF;
  decode_frequency(eeprom[10], eeprom[11], valuex[0]);
  // The pager's dividers stay in the image as read, and a write sends them
  // back until a frequency is typed; N_Counter and R_Counter remain those of
  // the last frequency calculation, so that a typed frequency between the
  // bands is judged as it would be before any read.
  remember_image_as_read();
  if (option_value_by_realert_count(Re1Alert_Count)) ReAlert_Count = Re1Alert_Count;
  Frequncy = frequency_khz(valuex[0]);
}

void keep_spf_as_read() {
  // Each word one slot higher: image word 9 of the next write carries the
  // SPF word as read.
  for (int n = 8; n <= 17; ++n) eepary[n + 1] = eeprom[n];
}

int write_English() {
  adapter_enable();
  set_window(1, 1, 80, 25);
  paint_row(kStatusRow, kStatusTexts.write_start.colour, kStatusTexts.write_start.text);
  // Bits kept from a read go back only onto the pager they came from.
  PagerCheck check = bits_kept_for_a_pager() ? check_pager_in_the_adapter() : PagerCheck::kSame;
  if (check == PagerCheck::kAnother && refused_another_pager) {
    drop_image_as_read();
    check = PagerCheck::kSame;
  }
  refused_another_pager = check == PagerCheck::kAnother;
  bool ok = false;
  if (check == PagerCheck::kSame) {
    ok = send_image();
    note_image_written(ok);
    note_screen_transfer(ok, true);
  } else if (check == PagerCheck::kLinkFailed) {
    note_nothing_sent();
  }
  adapter_release();
  // The operator acknowledges the result only with a key pressed after it is shown.
  discard_typed_keys();
  if (check == PagerCheck::kAnother) {
    show_result(kStatusTexts.not_the_same_pager);
  } else {
    show_result(ok ? kStatusTexts.write_ok : kStatusTexts.write_error);
  }
  clear_status_line();
  return 2;
}

int read_English() {
  adapter_enable();
  set_window(1, 1, 80, 25);
  paint_row(kStatusRow, kStatusTexts.read_start.colour, kStatusTexts.read_start.text);
  const bool good = fetch_image();
  note_screen_transfer(good, false);
  adapter_release();
  discard_typed_keys();
  if (!good) {
    show_result(kStatusTexts.read_error);
    clear_status_line();
    return 2;
  }
  take_image();
  display_back();
  display_frequency();
  keep_spf_as_read();
  show_result(kStatusTexts.read_ok);
  clear_status_line();
  return 2;
}
