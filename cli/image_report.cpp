#include "cli/image_report.h"

#include <cstdio>

#include "cli/settings_table.h"
#include "platform/hex_text.h"
#include "record/image_layout.h"
#include "record/option_values.h"

namespace cli {

namespace {

using nlohmann::ordered_json;

// A key of the report, by the name the settings table spells it with.
const ordered_json& at(const ordered_json& r, Key key) { return r.at(key_name(key)); }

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
  if (at(r, Key::kMarkerPresent).get<bool>()) return "present";
  if (at(r, Key::kByteSwapped).get<bool>())
    return std::string("missing: ") + kByteSwapped + "; " + byte_swap_recipe("FILE");
  return "missing";
}

std::string messages_text(const ordered_json& r) {
  const auto& m = at(r, Key::kMessages);
  if (m[member::kTable].is_null())
    return "no table for " + language_name(at(r, Key::kLanguageCode).get<std::uint32_t>());
  if (m[member::kMatches].get<bool>()) return "matches the " + m[member::kTable].get<std::string>() + " texts";
  std::string texts;
  for (const auto& t : m[member::kDifferingTexts]) texts += (texts.empty() ? "" : ", ") + std::to_string(t.get<int>());
  return "differs from the " + m[member::kTable].get<std::string>() + " texts in text " + texts;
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
    const auto& a = at(r, Key::kAddresses)[n];
    line(std::string("Address ") + static_cast<char>(n[0] - 'a' + 'A'),
         std::to_string(a[member::kValue].get<std::uint32_t>()) +
             (a[member::kEnabled].get<bool>() ? " (enabled)" : " (not enabled)"));
  }
  line("Baud Rate", option_text(OptionField::kBaudRate, at(r, Key::kBaudRate)));
  line("Antenna Set", option_text(OptionField::kAntennaSet, at(r, Key::kAntennaSet)));
  line("Signal Polarity", option_text(OptionField::kSignalPolarity, at(r, Key::kPolarity)));
  line("Pager Language", language_name(at(r, Key::kLanguageCode).get<std::uint32_t>()));
  line("Date Format", option_text(OptionField::kDateFormat, at(r, Key::kDateFormat)));
  line("ReAlert Time", option_text(OptionField::kReAlertTime, at(r, Key::kReAlert)));
  line("SPF word", hex(at(r, Key::kSpfWord)));
  line("Word 9", hex(at(r, Key::kWord9)));
  line("Frequency", at(r, Key::kFrequencyDigits).get<std::string>() + " MHz");
  line("N counter", std::to_string(at(r, Key::kNCounter).get<std::uint32_t>()));
  line("R counter", std::to_string(at(r, Key::kRCounter).get<std::uint32_t>()));
  line("Band flag", at(r, Key::kBandFlag).get<bool>() ? "set (135 to 190 MHz)" : "clear");
  line("Re-alert count", std::to_string(at(r, Key::kReAlertCount).get<std::uint32_t>()));
  line("LCD control", hex(at(r, Key::kLcd)[member::kControlRegister]));
  line("LCD control and ADC", hex(at(r, Key::kLcd)[member::kControlAdc]));
  line("Marker word", marker_text(r));
  line("Message area", messages_text(r));
  return s;
}

}  // namespace cli
