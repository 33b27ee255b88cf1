#include "cli/image_report.h"

#include <cstdio>

#include "record/image_layout.h"
#include "record/working_record.h"

namespace cli {

namespace {

using nlohmann::ordered_json;

constexpr const char* kLanguageNames[5] = {"English", "Cyrillic", "Linguist", "Spanish", "Portuguese"};
constexpr const char* kLanguageWords[5] = {"english", "cyrillic", "linguist", "spanish", "portuguese"};

std::string hex(std::uint32_t v) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%04X", v & 0xFFFF);
  return s;
}

// The nibbles of words 10 and 11 as "ddd.dddd"; a nibble above 9 shows in hex.
std::string frequency_digits(std::uint16_t mhz, std::uint16_t fraction) {
  std::int16_t d[9] = {};
  decode_frequency(mhz, fraction, d);
  std::string s;
  for (int p : {0, 1, 2, -1, 4, 5, 6, 7}) s.push_back(p < 0 ? '.' : "0123456789ABCDEF"[d[p]]);
  return s;
}

std::string language_name(std::uint32_t language) {
  return language <= 4 ? kLanguageNames[language] : "unnamed " + std::to_string(language);
}

}  // namespace

ordered_json image_report(const std::uint16_t* w, const char* source) {
  ordered_json r;
  r["format"] = 1;
  r["source"] = source;
  ordered_json addresses = ordered_json::object();
  for (int n = 0; n < 4; ++n) {
    const std::uint32_t a = decode_address(w[2 * n], w[2 * n + 1]);
    addresses[std::string(1, static_cast<char>('a' + n))] = {
        {"value", a}, {"enabled", (w[2 * n] & kAddressEnable) != 0}, {"valid", a == 0 || (a >= 8 && a <= 2097151)}};
  }
  r["addresses"] = addresses;

  // The settings, as numbers and in the words that program takes; null
  // where the image holds a value that has no name.
  const std::uint32_t spf = w[8];
  const std::uint32_t baud = spf & kSpfBaudRate;
  const std::uint32_t language = (spf & kSpfLanguage) >> 12;
  const std::uint32_t realert_count = w[13] & 0xFF;
  r["baud_rate"] = baud == 0x10   ? ordered_json(2400)
                   : baud == 0x20 ? ordered_json(512)
                   : baud == 0x30 ? ordered_json(1200)
                                  : ordered_json(nullptr);
  r["antenna_set"] = (spf & kSpfAntenna) ? 1 : 0;
  r["polarity"] = (spf & kSpfPolarity) ? "negative" : "positive";
  r["language"] = language <= 4 ? ordered_json(kLanguageWords[language]) : ordered_json(nullptr);
  r["language_code"] = language;
  r["date_format"] = (spf & kSpfDateFormat) ? "mm-dd-yy" : "dd-mm-yy";
  r["realert_s"] = !(spf & kSpfReAlert) ? 0 : realert_count == 54 ? 30 : 60;
  const std::string digits = frequency_digits(w[10], w[11]);
  r["frequency_mhz"] = digits.find_first_not_of("0123456789.") == std::string::npos ? ordered_json(std::stod(digits))
                                                                                    : ordered_json(nullptr);
  r["frequency_digits"] = digits;
  r["n_counter"] = decode_n_counter(w[13], w[14]);
  r["r_counter"] = byte_exchange(w[15]);
  r["band_flag"] = (spf & kSpfBand) != 0;
  r["spf_word"] = spf;
  r["word_9"] = w[9];
  r["realert_count"] = realert_count;
  r["lcd"] = {{"control_register", byte_exchange(w[17])}, {"control_adc", byte_exchange(w[18])}};
  r["marker_present"] = w[kMarkerSlot] == kMarkerWord;
  // An 8-bit dump from another programmer has the bytes of each word the
  // other way round: the marker word then reads 0xA55A.
  r["byte_swapped"] = w[kMarkerSlot] == byte_exchange(kMarkerWord);

  ordered_json messages;
  if (MessageRows table = message_table(static_cast<std::uint8_t>(language))) {
    ordered_json differing = ordered_json::array();
    for (int m = 0; m < 20; ++m)
      if (!message_matches(table, w, m)) differing.push_back(m);
    messages = {{"table", language_name(language)}, {"matches", differing.empty()}, {"differing_texts", differing}};
  } else {
    messages = {{"table", nullptr}, {"matches", false}, {"differing_texts", ordered_json::array()}};
  }
  r["messages"] = messages;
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
  line("Baud Rate", r["baud_rate"].is_null() ? "unnamed" : std::to_string(r["baud_rate"].get<int>()));
  line("Antenna Set", std::to_string(r["antenna_set"].get<int>()));
  line("Signal Polarity", r["polarity"] == "negative" ? "Negative" : "Positive");
  line("Pager Language", language_name(r["language_code"].get<std::uint32_t>()));
  line("Date Format", r["date_format"] == "mm-dd-yy" ? "MM-DD-YY" : "DD-MM-YY");
  const int realert = r["realert_s"].get<int>();
  line("ReAlert Time", realert == 0 ? "0" : std::to_string(realert) + " Second");
  line("SPF word", hex(r["spf_word"]));
  line("Word 9", hex(r["word_9"]));
  line("Frequency", r["frequency_digits"].get<std::string>() + " MHz");
  line("N counter", std::to_string(r["n_counter"].get<std::uint32_t>()));
  line("R counter", std::to_string(r["r_counter"].get<std::uint32_t>()));
  line("Band flag", r["band_flag"].get<bool>() ? "set (135 to 190 MHz)" : "clear");
  line("Re-alert count", std::to_string(r["realert_count"].get<std::uint32_t>()));
  line("LCD control", hex(r["lcd"]["control_register"]));
  line("LCD control and ADC", hex(r["lcd"]["control_adc"]));
  line("Marker word", r["marker_present"].get<bool>() ? "present"
                      : r["byte_swapped"].get<bool>()
                          ? "missing: reads 0xA55A, so the bytes of each word are swapped (an 8-bit dump); "
                            "convert it with srec_cat FILE -binary -byte-swap 2 -o NEW -binary"
                          : "missing");
  const auto& m = r["messages"];
  if (m["table"].is_null()) {
    line("Message area", "no table for " + language_name(r["language_code"].get<std::uint32_t>()));
  } else if (m["matches"].get<bool>()) {
    line("Message area", "matches the " + m["table"].get<std::string>() + " texts");
  } else {
    std::string texts;
    for (const auto& t : m["differing_texts"]) texts += (texts.empty() ? "" : ", ") + std::to_string(t.get<int>());
    line("Message area", "differs from the " + m["table"].get<std::string>() + " texts in text " + texts);
  }
  return s;
}

}  // namespace cli
