// The frequency calculation at the end of a frequency entry: the characters
// "ddd.dddd" become the frequency in kHz, from which the synthesizer's N and
// R dividers and the band flag follow. Counters outside the synthesizer's
// ranges are reported on the message row (row 19); the values stay stored all the same.
#include <algorithm>
#include <cstdint>

#include "edit/editing.h"
#include "platform/services.h"
#include "record/pager_as_read.h"
#include "record/working_record.h"
#include "status/status_line.h"

using namespace platform;

namespace {

constexpr int kPoint = 46;
constexpr std::uint32_t kLowestN = 4032;
constexpr std::uint32_t kHighestN = 262143;
constexpr std::uint32_t kLowestR = 40;
constexpr std::uint32_t kHighestR = 65528;

// Blanks the first eight cells of the window in force and puts the message
// on the message row in the error colour; the frequency window is not
// reopened.
void frequency_error(const char* message) {
  goto_xy(1, 1);
  formatted_write("        ");
  set_window(1, 1, 80, 25);
  paint_error_row(kMessageRow, message);
  goto_xy(1, 1);
}

}  // namespace

FrequencyCheck calculate_frequency() {
  const std::int16_t* b = valuex[0];
  // A point read as a digit would be packed into image words 10 and 11.
  for (int p : {0, 1, 2, 4, 5, 6, 7})
    if (b[p] == kPoint) return {true, false, false};
  note_frequency_changed();
  Frequncy = frequency_khz(b);
  N_Counter = n_counter_for(Frequncy);
  const bool n_ok = N_Counter >= kLowestN && N_Counter <= kHighestN;
  if (const SynthesizerBand* band = band_of(Frequncy)) {
    R_Counter = band->r_counter;
    eepary[8] = band->band_flag ? eepary[8] | kSpfBand : eepary[8] & ~kSpfBand;
  }
  const bool r_ok = R_Counter >= kLowestR && R_Counter <= kHighestR;
  return {false, n_ok, r_ok};
}

std::int16_t calc_Fre(std::int16_t) {
  const FrequencyCheck check = calculate_frequency();
  if (check.malformed) {
    frequency_error(kFrequencyFormError);
    return 1;
  }
  // Both reports in turn: the R message replaces the N message on row 19.
  // The first one blanks the field's first eight cells.
  if (!check.n_in_range) frequency_error(kNCounterError);
  if (!check.r_in_range) frequency_error(kRCounterError);
  if (!check.n_in_range || !check.r_in_range) std::fill_n(frequency_text, 8, ' ');
  return 0;
}
