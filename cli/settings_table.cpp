#include "cli/settings_table.h"

#include <strings.h>

#include <cstdio>
#include <fstream>

#include "cli/failure.h"
#include "cli/image_report.h"
#include "platform/hex_text.h"
#include "record/image_layout.h"
#include "record/option_values.h"
#include "record/working_record.h"

namespace cli {

namespace {

using nlohmann::ordered_json;

std::uint32_t spf(const ReportedImage& i) { return i.words[8]; }

// The JSON value of the option value the SPF word holds; null for bits without a name.
ordered_json option_json(OptionField field, const ReportedImage& i) {
  const OptionValue* v = option_value_by_spf(field, spf(i));
  if (!v) return nullptr;
  return v->json_word ? ordered_json(v->json_word) : ordered_json(v->json_number);
}

std::uint32_t language_code(const ReportedImage& i) { return (spf(i) & kSpfLanguage) >> 12; }

ordered_json realert_seconds(const ReportedImage& i) {
  const auto values = option_table(OptionField::kReAlertTime).values;
  if (!(spf(i) & kSpfReAlert)) return values.front().json_number;
  // The count tells the periods apart; one the screen never sets re-alerts at the longest.
  for (const OptionValue& v : values)
    if (v.realert_count != 0 && v.realert_count == (i.words[13] & 0xFFu)) return v.json_number;
  return values.back().json_number;
}

// The nibbles of words 10 and 11 as "ddd.dddd"; a nibble above 9 shows in hex.
std::string frequency_digits(const ReportedImage& i) {
  std::int16_t d[9] = {};
  decode_frequency(i.words[10], i.words[11], d);
  std::string s;
  for (int p : {0, 1, 2, -1, 4, 5, 6, 7}) s.push_back(p < 0 ? '.' : platform::hex_digit(static_cast<unsigned>(d[p])));
  return s;
}

ordered_json addresses(const ReportedImage& i) {
  ordered_json a = ordered_json::object();
  for (int n = 0; n < 4; ++n) {
    const std::uint32_t value = decode_address(i.words[2 * n], i.words[2 * n + 1]);
    a[std::string(1, static_cast<char>('a' + n))] = {{"value", value},
                                                     {"enabled", (i.words[2 * n] & kAddressEnable) != 0},
                                                     {"valid", value == 0 || (value >= 8 && value <= 2097151)}};
  }
  return a;
}

ordered_json messages(const ReportedImage& i) {
  const auto language = static_cast<std::uint8_t>(language_code(i));
  MessageRows table = message_table(language);
  if (!table) return {{"table", nullptr}, {"matches", false}, {"differing_texts", ordered_json::array()}};
  ordered_json differing = ordered_json::array();
  for (int m = 0; m < 20; ++m)
    if (!message_matches(table, i.words, m)) differing.push_back(m);
  std::string name = option_value_by_state(OptionField::kPagerLanguage, language)->space_text;
  name.erase(name.find_last_not_of(' ') + 1);
  return {{"table", name}, {"matches", differing.empty()}, {"differing_texts", differing}};
}

template <OptionField kField>
std::optional<std::string>& choice(Options& o) {
  return o.choice_of(kField);
}
std::optional<std::string>& frequency(Options& o) { return o.frequency; }
constexpr std::optional<std::string>& (*kNoOption)(Options&) = nullptr;
constexpr auto kReport = SettingUse::kReportOnly;

constexpr SettingKey kKeys[] = {
    {"format", SettingUse::kFormat, kNoOption, false, [](const ReportedImage&) { return ordered_json(1); }},
    {"source", kReport, kNoOption, false, [](const ReportedImage& i) { return ordered_json(i.source); }},
    {"addresses", SettingUse::kAddresses, kNoOption, true, addresses},
    {"baud_rate", SettingUse::kOption, choice<OptionField::kBaudRate>, true,
     [](const ReportedImage& i) { return option_json(OptionField::kBaudRate, i); }},
    {"antenna_set", SettingUse::kOption, choice<OptionField::kAntennaSet>, true,
     [](const ReportedImage& i) { return option_json(OptionField::kAntennaSet, i); }},
    {"polarity", SettingUse::kOption, choice<OptionField::kSignalPolarity>, true,
     [](const ReportedImage& i) { return option_json(OptionField::kSignalPolarity, i); }},
    {"language", SettingUse::kOption, choice<OptionField::kPagerLanguage>, true,
     [](const ReportedImage& i) { return option_json(OptionField::kPagerLanguage, i); }},
    {"language_code", kReport, kNoOption, false, [](const ReportedImage& i) { return ordered_json(language_code(i)); }},
    {"date_format", SettingUse::kOption, choice<OptionField::kDateFormat>, true,
     [](const ReportedImage& i) { return option_json(OptionField::kDateFormat, i); }},
    {"realert_s", SettingUse::kOption, choice<OptionField::kReAlertTime>, true, realert_seconds},
    {"frequency_mhz", SettingUse::kFrequencyMhz, kNoOption, true,
     [](const ReportedImage& i) {
       const std::string digits = frequency_digits(i);
       if (digits.find_first_not_of("0123456789.") != std::string::npos) return ordered_json(nullptr);
       return ordered_json(std::stod(digits));
     }},
    {"frequency_digits", SettingUse::kOption, frequency, true,
     [](const ReportedImage& i) { return ordered_json(frequency_digits(i)); }},
    {"n_counter", kReport, kNoOption, false,
     [](const ReportedImage& i) { return ordered_json(decode_n_counter(i.words[13], i.words[14])); }},
    {"r_counter", kReport, kNoOption, false,
     [](const ReportedImage& i) { return ordered_json(byte_exchange(i.words[15])); }},
    {"band_flag", kReport, kNoOption, false,
     [](const ReportedImage& i) { return ordered_json((spf(i) & kSpfBand) != 0); }},
    {"spf_word", kReport, kNoOption, false, [](const ReportedImage& i) { return ordered_json(spf(i)); }},
    {"word_9", kReport, kNoOption, false, [](const ReportedImage& i) { return ordered_json(i.words[9]); }},
    {"realert_count", kReport, kNoOption, false,
     [](const ReportedImage& i) { return ordered_json(i.words[13] & 0xFFu); }},
    {"lcd", kReport, kNoOption, false,
     [](const ReportedImage& i) {
       return ordered_json{{"control_register", byte_exchange(i.words[17])},
                           {"control_adc", byte_exchange(i.words[18])}};
     }},
    {"marker_present", kReport, kNoOption, false,
     [](const ReportedImage& i) { return ordered_json(i.words[kMarkerSlot] == kMarkerWord); }},
    // An 8-bit dump from another programmer has the bytes of each word the
    // other way round: the marker word then reads 0xA55A.
    {"byte_swapped", kReport, kNoOption, false,
     [](const ReportedImage& i) { return ordered_json(byte_swapped(i.words)); }},
    {"messages", kReport, kNoOption, false, messages},
};

const SettingKey* find_key(const std::string& key) {
  for (const SettingKey& k : kKeys)
    if (key == k.key) return &k;
  return nullptr;
}

// A value of the file as the command line would have typed it.
std::optional<std::string> typed_text(const std::string& path, const nlohmann::json& v, const std::string& key) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_unsigned() || v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_string()) return v.get<std::string>();
  fail(2, path + ": '" + key + "' must be a number or a word");
}

void take_unless_typed(std::optional<std::string>& option, const std::optional<std::string>& text) {
  if (!option) option = text;
}

void take_addresses(Options& o, const std::string& path, const nlohmann::json& v) {
  if (!v.is_object()) fail(2, path + ": 'addresses' must be an object of a, b, c, d");
  for (const auto& [letter, a] : v.items()) {
    if (letter.size() != 1 || letter[0] < 'a' || letter[0] > 'd')
      fail(2, path + ": unknown key 'addresses." + letter + "'");
    const nlohmann::json& value = a.is_object() ? a.value("value", nlohmann::json()) : a;
    take_unless_typed(o.address[letter[0] - 'a'], typed_text(path, value, "addresses." + letter));
  }
}

bool same_setting(const nlohmann::json& a, const nlohmann::ordered_json& b) {
  if (a.is_string() && b.is_string())
    return strcasecmp(a.get<std::string>().c_str(), b.get<std::string>().c_str()) == 0;
  return a.dump() == b.dump();
}

std::string differs(const std::string& what, const std::string& said, const std::string& held) {
  return what + ": the settings say " + said + ", the pager holds " + held;
}

}  // namespace

std::span<const SettingKey> setting_keys() { return kKeys; }

nlohmann::json read_json_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail(2, path + ": cannot be read");
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    fail(2, path + ": not JSON: " + e.what());
  }
}

Options with_settings_file(const Options& typed) {
  Options o = typed;
  if (!o.settings) return o;
  const std::string& path = *o.settings;
  const nlohmann::json file = read_json_file(path);
  if (!file.is_object()) fail(2, path + ": not a JSON object of settings");
  for (const auto& [key, v] : file.items()) {
    const SettingKey* k = find_key(key);
    if (!k) fail(2, path + ": unknown key '" + key + "'");
    switch (k->use) {
      case SettingUse::kFormat:
        if (v != 1) fail(2, path + ": format " + v.dump() + " is not one this program reads (1)");
        break;
      case SettingUse::kAddresses: take_addresses(o, path, v); break;
      case SettingUse::kOption: take_unless_typed(k->option(o), typed_text(path, v, key)); break;
      case SettingUse::kFrequencyMhz:
        if (!o.frequency && !file.contains("frequency_digits") && v.is_number()) {
          char digits[16];
          std::snprintf(digits, sizeof digits, "%08.4f", v.get<double>());
          o.frequency = digits;
        }
        break;
      case SettingUse::kReportOnly: break;
    }
  }
  return o;
}

std::vector<std::string> differing_settings(const nlohmann::json& wanted, const nlohmann::ordered_json& held) {
  std::vector<std::string> lines;
  for (const SettingKey& k : kKeys) {
    if (!k.compared || !wanted.contains(k.key)) continue;
    const nlohmann::json& said = wanted[k.key];
    if (k.use != SettingUse::kAddresses) {
      if (!said.is_null() && !same_setting(said, held[k.key]))
        lines.push_back(differs(k.key, said.dump(), held[k.key].dump()));
      continue;
    }
    if (!said.is_object()) continue;
    for (const auto& [letter, a] : said.items()) {
      const nlohmann::json value = a.is_object() ? a.value("value", nlohmann::json()) : a;
      if (!held[k.key].contains(letter)) continue;
      const auto& has = held[k.key][letter]["value"];
      if (!value.is_null() && !same_setting(value, has))
        lines.push_back(differs("address " + letter, value.dump(), has.dump()));
    }
  }
  return lines;
}

}  // namespace cli
