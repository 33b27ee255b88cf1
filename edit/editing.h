// Editing the fields of the main screen: options with SPACE, addresses with
// F5 and F6, and digit entry on the address and frequency fields with the
// address check and the frequency calculation behind it.
//
// SPACE, F5 and F6 leave the cursor on its field (they decrement list);
// a finished digit entry moves it on (list unchanged).
#pragma once

#include <cstdint>

void spf_value();

// Each sets an option's state variable and its SPF bits exactly as SPACE
// does, and returns the text SPACE shows for that value. The states are
// those of record/option_values.h; the language and the re-alert time must
// be one of them.
const char* set_baud_rate(std::uint8_t state);  // the SPF bits in place
const char* set_antenna_set(bool on);
const char* set_signal_polarity(bool negative);
const char* set_pager_language(std::uint8_t language);
const char* set_date_format(bool day_first);
const char* set_realert_time(std::uint32_t state);
void value_inc();
void value_dec();
void number_input(std::int16_t x, std::int16_t loop);

// 0 when the address typed into the current address field is accepted
// (0, or 8 to 2097151), 1 when it is rejected and the entry must start over.
std::int16_t calc();
void input_error();

// The address check of calc(): 0 (not used) or 8 to 2097151.
bool address_acceptable(std::uint32_t address);
inline constexpr const char* kAddressError = "   ERROR !  Your Must Input 8 to 2097151";

// The frequency calculation on valuex row 0, without the screen: sets
// Frequncy, N_Counter, R_Counter and the band flag (nothing when malformed).
struct FrequencyCheck {
  bool malformed;  // a point where a digit belongs
  bool n_in_range;
  bool r_in_range;
};
FrequencyCheck calculate_frequency();
// The frequency in kHz of the digits: frequency_khz() of record/working_record.h.
inline constexpr const char* kFrequencyFormError = "   ERROR !  Type the frequency as 3 digits, the point and 4 digits";
inline constexpr const char* kNCounterError = "   ERROR !  N_Counter is not in range of [4032,262143]";
inline constexpr const char* kRCounterError = "   ERROR !  R_Counter is not in range of [40,65528]";

// Turns the characters of the frequency field into Frequncy, N_Counter,
// R_Counter and the band flag, reporting counters out of range on row 19.
// Returns 0; 1 when the entry is malformed (a point where a digit belongs),
// in which case it is reported and nothing is calculated.
std::int16_t calc_Fre(std::int16_t loop);
