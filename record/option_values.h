// The values of the six option fields, one row each: the state the field's
// setter takes, the bits it leaves in the SPF word, the text SPACE prints
// and the text the value display prints after a read (the two sets differ
// in their blanks and in one spelling, "Portuguese" and "Portuguess"), the
// word the command line takes, the value a JSON report holds, and for the
// re-alert time the count the image carries. Everything that names an
// option value reads it here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class OptionField { kBaudRate, kAntennaSet, kSignalPolarity, kPagerLanguage, kDateFormat, kReAlertTime };
inline constexpr int kOptionFields = 6;

struct OptionValue {
  std::uint32_t state;          // what the field's setter takes (set_baud_rate and the others)
  std::uint32_t spf_bits;       // the SPF word's bits under the field's mask
  const char* space_text;       // printed by SPACE
  const char* display_text;     // printed by the value display after a read
  const char* word;             // on the command line, in any case
  const char* json_word;        // in JSON, a string; nullptr: the number below
  int json_number;              //
  std::uint32_t realert_count;  // ReAlert_Count and word 13's low byte (re-alert time only)
};

// The rows of a field go in the order SPACE steps through them.
struct OptionTable {
  OptionField field;
  int list;                // the field's number on the main screen
  const char* label;       // as the main screen labels it
  std::uint32_t spf_mask;  // the field's bits in the SPF word
  std::span<const OptionValue> values;
};

const OptionTable& option_table(OptionField field);
std::span<const OptionTable> option_tables();

// The value whose bits the SPF word holds; nullptr when it holds bits that
// have no name (baud rate 00, languages 5 to 7).
const OptionValue* option_value_by_spf(OptionField field, std::uint32_t spf);
const OptionValue* option_value_by_state(OptionField field, std::uint32_t state);
// The value SPACE steps to from `state`: the next row of the field's table,
// the first after the last; nullptr when `state` has no name.
const OptionValue* option_value_after(OptionField field, std::uint32_t state);
// The re-alert time whose count (ReAlert_Count, word 13's low byte) is
// `count` (0 for off); nullptr for a count the table does not hold.
const OptionValue* option_value_by_realert_count(std::uint32_t count);
// The value of a command-line word, in any case; nullptr for none.
const OptionValue* option_value_by_word(OptionField field, std::string_view word);
// "512|1200|2400": the words, as a usage message lists them.
std::string_view option_words(OptionField field);
// Blanks as wide as the widest text the value display prints for `field`.
const char* option_display_blanks(OptionField field);
