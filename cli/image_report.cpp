#include "cli/image_report.h"

#include <cstdio>

#include "record/image_layout.h"
#include "record/working_record.h"

namespace cli {

namespace {

using nlohmann::ordered_json;

constexpr const char* kLanguageNames[5] = {"English", "Cyrillic", "Linguist", "Spanish", "Portuguese"};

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

ordered_json image_report(const std::uint16_t* w) {
  ordered_json r;
  ordered_json addresses = ordered_json::object();
  for (int n = 0; n < 4; ++n) {
    addresses[std::string(1, static_cast<char>('a' + n))] = {{"value", decode_address(w[2 * n], w[2 * n + 1])},
                                                             {"enabled", (w[2 * n] & kAddressEnable) != 0}};
  }
  r["addresses"] = addresses;

  const std::uint32_t spf = w[8];
  const std::uint32_t baud = spf & kSpfBaudRate;
  const std::uint32_t language = (spf & kSpfLanguage) >> 12;
  const std::uint32_t realert_count = w[13] & 0xFF;
  r["options"] = {
      {"baud_rate", baud == 0x10   ? "2400"
                    : baud == 0x20 ? "512"
                    : baud == 0x30 ? "1200"
                                   : "unnamed"},
      {"antenna_set", (spf & kSpfAntenna) ? "1" : "0"},
      {"signal_polarity", (spf & kSpfPolarity) ? "Negative" : "Positive"},
      {"pager_language", language_name(language)},
      {"date_format", (spf & kSpfDateFormat) ? "MM-DD-YY" : "DD-MM-YY"},
      {"realert_time", !(spf & kSpfReAlert)  ? "0"
                       : realert_count == 54 ? "30 Second"
                                             : "60 Second"},
  };
  r["spf_word"] = spf;
  r["word_9"] = w[9];
  r["frequency"] = {
      {"digits", frequency_digits(w[10], w[11])},
      {"n_counter", decode_n_counter(w[13], w[14])},
      {"r_counter", byte_exchange(w[15])},
      {"band_flag", (spf & kSpfBand) != 0},
  };
  r["realert_count"] = realert_count;
  r["lcd"] = {{"control_register", byte_exchange(w[17])}, {"control_adc", byte_exchange(w[18])}};
  r["marker_present"] = w[kMarkerSlot] == kMarkerWord;
  // An 8-bit dump from another programmer has the bytes of each word the
  // other way round: the marker word then reads 0xA55A.
  r["byte_swapped"] = w[kMarkerSlot] == byte_exchange(kMarkerWord);

  r["language"] = {{"value", language}, {"name", language_name(language)}};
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
  const auto& o = r["options"];
  line("Baud Rate", o["baud_rate"]);
  line("Antenna Set", o["antenna_set"]);
  line("Signal Polarity", o["signal_polarity"]);
  line("Pager Language", o["pager_language"]);
  line("Date Format", o["date_format"]);
  line("ReAlert Time", o["realert_time"]);
  line("SPF word", hex(r["spf_word"]));
  line("Word 9", hex(r["word_9"]));
  const auto& f = r["frequency"];
  line("Frequency", f["digits"].get<std::string>() + " MHz");
  line("N counter", std::to_string(f["n_counter"].get<std::uint32_t>()));
  line("R counter", std::to_string(f["r_counter"].get<std::uint32_t>()));
  line("Band flag", f["band_flag"].get<bool>() ? "set (135 to 190 MHz)" : "clear");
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
    line("Message area", "no table for " + r["language"]["name"].get<std::string>());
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
