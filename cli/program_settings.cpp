/*
 * Checks typed pager settings and puts them into the working record. checked_settings turns the
 * text into a ProgramSettings, in which an empty entry means "not asked for", and apply_settings
 * then writes just the entries that are set. The frequency is the exception: judging it means
 * loading its digits into the record, so a check alone already changes valuex. Bad text ends in
 * fail, while a frequency out of reach goes through refuse_unless, which an option can let
 * through. start_from_defaults wipes earlier settings, so it has to come before apply_settings.
 */
#include "cli/program_settings.h"

#include <cmath>

#include "cli/failure.h"
#include "cli/option_table.h"
#include "cli/overrides.h"
#include "edit/editing.h"
#include "record/pager_as_read.h"
#include "record/working_record.h"

namespace cli {

namespace {

// The screen's message without its leading blanks and "ERROR !".
std::string reason(const char* screen_message) {
  std::string s = screen_message;
  const auto at = s.find("ERROR !");
  // 7 is the length of "ERROR !"; the blank after it goes with the next line.
  if (at != std::string::npos) s = s.substr(at + 7);
  return s.substr(s.find_first_not_of(' '));
}

}  // namespace

std::uint32_t checked_address(const std::string& text, const std::string& name) {
  // Length and digits are tested first because std::stoul throws on empty text and would accept a
  // sign or leading blanks.
  if (text.empty() || text.size() > kAddressDigits || text.find_first_not_of("0123456789") != std::string::npos)
    fail(2, name + ": up to seven digits, as on the screen");
  const auto a = static_cast<std::uint32_t>(std::stoul(text));
  if (!address_acceptable(a)) fail(2, name + ": " + text + " is not a pager address: " + kAddressRangeText);
  return a;
}

namespace {

const char* option_name(OptionField field) {
  for (const OptionRow& row : option_rows())
    if (row.choices == field) return row.name;
  return "?";
}

}  // namespace

std::uint32_t checked_choice(OptionField field, const std::string& text, const std::string& name) {
  if (const OptionValue* v = option_value_by_word(field, text)) return v->state;
  fail(2, (name.empty() ? std::string("--") + option_name(field) : name) + ": '" + text + "' is not one of " +
              std::string(option_words(field)));
}

void check_frequency_form(const std::string& text, const std::string& name) {
  // The first non-digit at index 3 proves three digits before the point; with size 8, four follow
  // it, as in 152.2400.
  const bool shaped = text.size() == 8 && text[3] == '.' && text.find_first_not_of("0123456789") == 3 &&
                      text.substr(4).find_first_not_of("0123456789") == std::string::npos;
  if (!shaped) fail(2, name + ": " + reason(kFrequencyFormError));
}

// Both texts must have passed check_frequency_form, since eight characters are read without a
// test. Different digits count as the same when they round down to one synthesizer step.
bool same_frequency_step(const std::string& a, const std::string& b) {
  const auto step = [](const std::string& digits) {
    std::int16_t d[8] = {};
    for (int p = 0; p < 8; ++p)
      d[p] = static_cast<std::int16_t>(p == 3 ? 0 : digits[static_cast<std::size_t>(p)] - '0');
    return std::floor(static_cast<double>(frequency_khz(d)) / kSynthesizerStepKhz);
  };
  return step(a) == step(b);
}

void check_frequency(const std::string& text, bool any_frequency, const std::string& name) {
  check_frequency_form(text, name);
  // The digits stay in the record even if the frequency is then refused.
  apply_frequency(text);
  const FrequencyCheck check = calculate_frequency();
  // The rule in the program's words: the bands the synthesizer reaches. A
  // frequency in none leaves R as the record held it (another frequency's,
  // one checked before in the run or the pager's): it is judged on its own.
  if (!band_of(Frequncy) || !check.n_in_range || !check.r_in_range)
    refuse_unless(any_frequency, name + ": " + text +
                                     " MHz is out of the synthesizer's reach: its bands are above 135 to below 190 "
                                     "MHz, above 190 to below 900 MHz, and above 900 MHz (--any-frequency writes it "
                                     "all the same)");
}

namespace {

void set_option(OptionField field, std::uint32_t state) {
  switch (field) {
    case OptionField::kBaudRate: set_baud_rate(static_cast<std::uint8_t>(state)); break;
    case OptionField::kAntennaSet: set_antenna_set(state != 0); break;
    case OptionField::kSignalPolarity: set_signal_polarity(state != 0); break;
    case OptionField::kPagerLanguage: set_pager_language(static_cast<std::uint8_t>(state)); break;
    case OptionField::kDateFormat: set_date_format(state != 0); break;
    case OptionField::kReAlertTime: set_realert_time(state); break;
  }
}

}  // namespace

ProgramSettings checked_settings(const Options& o) {
  ProgramSettings s;
  for (int n = 0; n < 4; ++n)
    if (o.address[n])
      s.address[n] = checked_address(*o.address[n], std::string("--address-") + static_cast<char>('a' + n));
  for (const OptionTable& t : option_tables())
    if (const auto& text = o.choice_of(t.field)) s.state[static_cast<int>(t.field)] = checked_choice(t.field, *text);
  if (o.frequency) {
    // Returns for an overridden or merely collected refusal too, so the frequency is still kept
    // below.
    check_frequency(*o.frequency, o.any_frequency, "--frequency");
    s.frequency = o.frequency;
  }
  return s;
}

void apply_frequency(const std::string& digits) {
  // Digits are stored as numbers and the point as its character code: 152.2400 becomes 1, 5, 2,
  // 46, 2, 4, 0, 0, then the closing 0.
  for (int p = 0; p < 8; ++p) valuex[0][p] = static_cast<std::int16_t>(p == 3 ? 46 : digits[p] - '0');
  valuex[0][8] = 0;
  calculate_frequency();
}

void apply_settings(const ProgramSettings& s) {
  if (s.frequency) apply_frequency(*s.frequency);
  for (int n = 0; n < 4; ++n)
    if (s.address[n]) {
      address_member(n) = *s.address[n];
      note_address_changed(n);
    }
  // Tests whether a state is present, not its value, so a chosen state of 0 is applied too.
  for (const OptionTable& t : option_tables())
    if (const auto& state = s.state[static_cast<int>(t.field)]) set_option(t.field, *state);
}

void start_from_defaults() {
  // The password and the two port values are saved here because they must outlive the reset;
  // give_password is repeated only if one had been given.
  const std::uint32_t password = PassWord;
  const bool given = password_given();
  const std::uint16_t data = lptdata, status = lptstat;
  reset_working_record();
  PassWord = password;
  if (given) give_password(password);
  lptdata = data;
  lptstat = status;
}

}  // namespace cli
