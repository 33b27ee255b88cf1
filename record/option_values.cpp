#include "record/option_values.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "record/working_record.h"

namespace {

// state, SPF bits, SPACE text, display text, word, JSON word, JSON number, re-alert count
constexpr OptionValue kBaudRates[] = {
    {0x20, 0x0020, "512 ", "512 ", "512", nullptr, 512, 0},
    {0x30, 0x0030, "1200", "1200 ", "1200", nullptr, 1200, 0},
    {0x10, 0x0010, "2400", "2400 ", "2400", nullptr, 2400, 0},
};
constexpr OptionValue kAntennaSets[] = {
    {0, 0x0000, "0", "0", "0", nullptr, 0, 0},
    {1, kSpfAntenna, "1", "1", "1", nullptr, 1, 0},
};
constexpr OptionValue kPolarities[] = {
    {0, 0x0000, "Positive", "Positive", "positive", "positive", 0, 0},
    {1, kSpfPolarity, "Negative", "Negative", "negative", "negative", 0, 0},
};
constexpr OptionValue kLanguages[] = {
    {0, 0x0000, "English         ", "English         ", "english", "english", 0, 0},
    {1, 0x1000, "Cyrillic         ", "Cyrillic         ", "cyrillic", "cyrillic", 0, 0},
    {2, 0x2000, "Linguist         ", "Linguist        ", "linguist", "linguist", 0, 0},
    {3, 0x3000, "Spanish        ", "Spanish         ", "spanish", "spanish", 0, 0},
    {4, 0x4000, "Portuguese        ", "Portuguess       ", "portuguese", "portuguese", 0, 0},
};
// Date_Format 0 is month first, with SPF bit 3 set.
constexpr OptionValue kDateFormats[] = {
    {0, kSpfDateFormat, "MM-DD-YY", "MM-DD-YY", "MM-DD-YY", "mm-dd-yy", 0, 0},
    {1, 0x0000, "DD-MM-YY", "DD-MM-YY", "DD-MM-YY", "dd-mm-yy", 0, 0},
};
constexpr OptionValue kReAlertTimes[] = {
    {0, 0x0000, "0        ", "0        ", "0", nullptr, 0, 0},
    {1, kSpfReAlert, "30 Second", "30 Second", "30", nullptr, 30, 54},
    {2, kSpfReAlert, "60 Second", "60 Second", "60", nullptr, 60, 104},
};

constexpr OptionTable kTables[] = {
    {OptionField::kBaudRate, 5, "Baud Rate", kSpfBaudRate, kBaudRates},
    {OptionField::kAntennaSet, 6, "Antenna Set", kSpfAntenna, kAntennaSets},
    {OptionField::kSignalPolarity, 7, "Signal Polarity", kSpfPolarity, kPolarities},
    {OptionField::kPagerLanguage, 8, "Pager Language", kSpfLanguage, kLanguages},
    {OptionField::kDateFormat, 9, "Date Format", kSpfDateFormat, kDateFormats},
    {OptionField::kReAlertTime, 10, "ReAlert Time", kSpfReAlert, kReAlertTimes},
};

}  // namespace

std::span<const OptionTable> option_tables() { return kTables; }

const OptionTable& option_table(OptionField field) { return kTables[static_cast<int>(field)]; }

const OptionValue* option_value_by_spf(OptionField field, std::uint32_t spf) {
  const OptionTable& t = option_table(field);
  for (const OptionValue& v : t.values)
    if ((spf & t.spf_mask) == v.spf_bits) return &v;
  return nullptr;
}

const OptionValue* option_value_by_state(OptionField field, std::uint32_t state) {
  for (const OptionValue& v : option_table(field).values)
    if (v.state == state) return &v;
  return nullptr;
}

const OptionValue* option_value_after(OptionField field, std::uint32_t state) {
  const std::span<const OptionValue> values = option_table(field).values;
  for (std::size_t n = 0; n < values.size(); ++n)
    if (values[n].state == state) return &values[(n + 1) % values.size()];
  return nullptr;
}

const OptionValue* option_value_by_realert_count(std::uint32_t count) {
  for (const OptionValue& v : option_table(OptionField::kReAlertTime).values)
    if (v.realert_count == count) return &v;
  return nullptr;
}

const OptionValue* option_value_by_word(OptionField field, std::string_view word) {
  // The whole word, each of its characters: a word with a NUL inside (from
  // a settings file) is no word of the table, whatever comes before it.
  for (const OptionValue& v : option_table(field).values)
    if (word.size() == std::strlen(v.word) && strncasecmp(word.data(), v.word, word.size()) == 0) return &v;
  return nullptr;
}

std::string_view option_words(OptionField field) {
  static const auto kWords = [] {
    std::array<std::string, std::size(kTables)> words;
    for (const OptionTable& t : kTables)
      for (const OptionValue& v : t.values) {
        std::string& w = words[static_cast<std::size_t>(t.field)];
        if (!w.empty()) w += '|';
        w += v.word;
      }
    return words;
  }();
  return kWords[static_cast<std::size_t>(field)];
}

const char* option_display_blanks(OptionField field) {
  static const auto kBlanks = [] {
    std::array<std::string, std::size(kTables)> blanks;
    for (const OptionTable& t : kTables)
      for (const OptionValue& v : t.values) {
        std::string& b = blanks[static_cast<std::size_t>(t.field)];
        b.resize(std::max(b.size(), std::string_view(v.display_text).size()), ' ');
      }
    return blanks;
  }();
  return kBlanks[static_cast<std::size_t>(field)].c_str();
}
