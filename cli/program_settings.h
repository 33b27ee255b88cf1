// The settings of program as the screen would take them: each checked by
// the screen's own rules before anything reaches a pager (an address 0 or
// 8 to 2097151, an option value of its field, a frequency of the form
// DDD.DDDD within the synthesizer's bands unless --any-frequency), then set in
// the working record as typing and SPACE set them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/options.h"
#include "record/option_values.h"

namespace cli {

struct ProgramSettings {
  std::optional<std::uint32_t> address[4];
  std::optional<std::uint32_t> state[kOptionFields];  // by OptionField: the state its setter takes
  std::optional<std::string> frequency;               // "DDD.DDDD"
};

// The checks of one setting as text, each a usage failure (status 2)
// beginning with `name` when the setting is refused (an empty name: the
// option of the command line).
inline constexpr std::size_t kAddressDigits = 7;  // the screen's address field
// What a pager address may be (record/image_layout.h's range), as the
// option's help and its refusal say it.
inline constexpr const char* kAddressRangeText = "0 (not used) or 8 to 2097151";
std::uint32_t checked_address(const std::string& text, const std::string& name);
std::uint32_t checked_choice(OptionField field, const std::string& text, const std::string& name = {});
void check_frequency_form(const std::string& text, const std::string& name);
// The form, then (unless `any_frequency`) the synthesizer's reach; the frequency
// is left in the working record.
void check_frequency(const std::string& text, bool any_frequency, const std::string& name);
// Whether two frequencies "DDD.DDDD" fall within the same step of the
// synthesizer (kSynthesizerStepKhz): they set the same N counter.
bool same_frequency_step(const std::string& a, const std::string& b);

// A usage failure (status 2) naming the option when a setting is refused.
ProgramSettings checked_settings(const Options& options);
// Frequency, addresses and options into the working record.
void apply_settings(const ProgramSettings& settings);
// The frequency as the screen's field holds it after typing "DDD.DDDD",
// and the synthesizer's counters and band flag calculated from it.
void apply_frequency(const std::string& digits);
// Back to the program's defaults for the next pager, keeping the password
// and the port the adapter is on.
void start_from_defaults();
// What the pager holds, read twice alike, into the record as F4 leaves it
// (program --from-pager's start); a failure (status 1) when it does not read.
void start_from_pager();

}  // namespace cli
