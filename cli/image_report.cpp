#include "cli/image_report.h"

#include <cstdio>

#include "cli/settings_table.h"
#include "platform/hex_text.h"
#include "record/image_layout.h"
#include "record/option_values.h"

namespace cli {

namespace {

using nlohmann::ordered_json;

std::string hex(const ordered_json& word) { return platform::hex_word(word.get<std::uint16_t>()); }

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string language_name(std::uint32_t language) {
  const OptionValue* v = option_value_by_state(OptionField::kPagerLanguage, language);
  return v ? trimmed(v->space_text) : "unnamed " + std::to_string(language);
}

// The screen's text of the option value a report holds as JSON.
std::string option_text(OptionField field, const ordered_json& json) {
  for (const OptionValue& v : option_table(field).values)
    if (v.json_word ? json == v.json_word : json == v.json_number) return trimmed(v.display_text);
  return "unnamed";
}

std::string marker_text(const ordered_json& r) {
  if (r["marker_present"].get<bool>()) return "present";
  if (r["byte_swapped"].get<bool>()) return std::string("missing: ") + kByteSwapped + "; " + byte_swap_recipe("FILE");
  return "missing";
}

std::string messages_text(const ordered_json& r) {
  const auto& m = r["messages"];
  if (m["table"].is_null()) return "no table for " + language_name(r["language_code"].get<std::uint32_t>());
  if (m["matches"].get<bool>()) return "matches the " + m["table"].get<std::string>() + " texts";
  std::string texts;
  for (const auto& t : m["differing_texts"]) texts += (texts.empty() ? "" : ", ") + std::to_string(t.get<int>());
  return "differs from the " + m["table"].get<std::string>() + " texts in text " + texts;
}

}  // namespace

bool byte_swapped(const std::uint16_t* words) { return words[kMarkerSlot] == byte_exchange(kMarkerWord); }

std::string byte_swap_recipe(const std::string& file) {
  return "convert it with srec_cat " + file + " -binary -byte-swap 2 -o NEW -binary";
}

ordered_json image_report(const std::uint16_t* words, const char* source) {
  ordered_json r;
  for (const SettingKey& k : setting_keys()) r[k.key] = k.report({words, source});
  return r;
}

std::string image_report_text(const ordered_json& r) {
  std::string s;
  auto line = [&s](const std::string& label, const std::string& value) {
    s += label + std::string(label.size() < 22 ? 22 - label.size() : 1, ' ') + value + "\n";
  };
  for (const char* n : {"a", "b", "c", "d"}) {
    const auto& a = r["addresses"][n];
    line(
        std::string("Address ") + static_cast<char>(n[0] - 'a' + 'A'),
        std::to_string(a["value"].get<std::uint32_t>()) + (a["enabled"].get<bool>() ? " (enabled)" : " (not enabled)"));
  }
  line("Baud Rate", option_text(OptionField::kBaudRate, r["baud_rate"]));
  line("Antenna Set", option_text(OptionField::kAntennaSet, r["antenna_set"]));
  line("Signal Polarity", option_text(OptionField::kSignalPolarity, r["polarity"]));
  line("Pager Language", language_name(r["language_code"].get<std::uint32_t>()));
  line("Date Format", option_text(OptionField::kDateFormat, r["date_format"]));
  line("ReAlert Time", option_text(OptionField::kReAlertTime, r["realert_s"]));
  line("SPF word", hex(r["spf_word"]));
  line("Word 9", hex(r["word_9"]));
  line("Frequency", r["frequency_digits"].get<std::string>() + " MHz");
  line("N counter", std::to_string(r["n_counter"].get<std::uint32_t>()));
  line("R counter", std::to_string(r["r_counter"].get<std::uint32_t>()));
  line("Band flag", r["band_flag"].get<bool>() ? "set (135 to 190 MHz)" : "clear");
  line("Re-alert count", std::to_string(r["realert_count"].get<std::uint32_t>()));
  line("LCD control", hex(r["lcd"]["control_register"]));
  line("LCD control and ADC", hex(r["lcd"]["control_adc"]));
  line("Marker word", marker_text(r));
  line("Message area", messages_text(r));
  return s;
}

}  // namespace cli
