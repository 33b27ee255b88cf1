#include "cli/settings_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>

#include "cli/chip_access.h"
#include "cli/failure.h"
#include "cli/image_files.h"
#include "cli/image_report.h"
#include "cli/program_settings.h"
#include "edit/editing.h"
#include "platform/hex_text.h"
#include "record/image_layout.h"
#include "record/option_values.h"
#include "record/read_write.h"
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
    a[std::string(1, static_cast<char>('a' + n))] = {{member::kValue, value},
                                                     {member::kEnabled, (i.words[2 * n] & kAddressEnable) != 0},
                                                     {member::kValid, address_acceptable(value)}};
  }
  return a;
}

ordered_json messages(const ReportedImage& i) {
  const auto language = static_cast<std::uint8_t>(language_code(i));
  MessageRows table = message_table(language);
  if (!table)
    return {{member::kTable, nullptr}, {member::kMatches, false}, {member::kDifferingTexts, ordered_json::array()}};
  ordered_json differing = ordered_json::array();
  for (int m = 0; m < 20; ++m)
    if (!message_matches(table, i.words, m)) differing.push_back(m);
  std::string name = option_value_by_state(OptionField::kPagerLanguage, language)->space_text;
  name.erase(name.find_last_not_of(' ') + 1);
  return {{member::kTable, name}, {member::kMatches, differing.empty()}, {member::kDifferingTexts, differing}};
}

template <OptionField kField>
std::optional<std::string>& choice(Options& o) {
  return o.choice_of(kField);
}
std::optional<std::string>& frequency(Options& o) { return o.frequency; }
constexpr std::optional<std::string>& (*kNoOption)(Options&) = nullptr;
constexpr auto kReport = SettingUse::kReportOnly;

// The option bits of the SPF word that settable keys set; the others are
// the image's own.
constexpr std::uint32_t kSettableSpfBits =
    kSpfReAlert | kSpfBand | kSpfDateFormat | kSpfBaudRate | kSpfAntenna | kSpfLanguage | kSpfPolarity;
constexpr const char* kFrequency = "frequency_digits";

constexpr SettingKey kKeys[] = {
    {Key::kFormat, "format", SettingUse::kFormat, kNoOption, false,
     [](const ReportedImage&) { return ordered_json(1); }},
    {Key::kSource, "source", SettingUse::kSource, kNoOption, false,
     [](const ReportedImage& i) { return ordered_json(i.source); }},
    {Key::kAddresses, "addresses", SettingUse::kAddresses, kNoOption, true, addresses, "addresses.*.value"},
    {Key::kBaudRate, "baud_rate", SettingUse::kOption, choice<OptionField::kBaudRate>, true,
     [](const ReportedImage& i) { return option_json(OptionField::kBaudRate, i); }},
    {Key::kAntennaSet, "antenna_set", SettingUse::kOption, choice<OptionField::kAntennaSet>, true,
     [](const ReportedImage& i) { return option_json(OptionField::kAntennaSet, i); }},
    {Key::kPolarity, "polarity", SettingUse::kOption, choice<OptionField::kSignalPolarity>, true,
     [](const ReportedImage& i) { return option_json(OptionField::kSignalPolarity, i); }},
    {Key::kLanguage, "language", SettingUse::kOption, choice<OptionField::kPagerLanguage>, true,
     [](const ReportedImage& i) { return option_json(OptionField::kPagerLanguage, i); }},
    {Key::kLanguageCode, "language_code", kReport, kNoOption, true,
     [](const ReportedImage& i) { return ordered_json(language_code(i)); }, "language"},
    {Key::kDateFormat, "date_format", SettingUse::kOption, choice<OptionField::kDateFormat>, true,
     [](const ReportedImage& i) { return option_json(OptionField::kDateFormat, i); }},
    {Key::kReAlert, "realert_s", SettingUse::kOption, choice<OptionField::kReAlertTime>, true, realert_seconds},
    {Key::kFrequencyMhz, "frequency_mhz", SettingUse::kFrequencyMhz, kNoOption, true,
     [](const ReportedImage& i) {
       const std::string digits = frequency_digits(i);
       if (digits.find_first_not_of("0123456789.") != std::string::npos) return ordered_json(nullptr);
       return ordered_json(std::stod(digits));
     },
     kFrequency},
    {Key::kFrequencyDigits, kFrequency, SettingUse::kOption, frequency, true,
     [](const ReportedImage& i) { return ordered_json(frequency_digits(i)); }},
    {Key::kNCounter, "n_counter", kReport, kNoOption, true,
     [](const ReportedImage& i) { return ordered_json(decode_n_counter(i.words[13], i.words[14])); }, kFrequency},
    {Key::kRCounter, "r_counter", kReport, kNoOption, true,
     [](const ReportedImage& i) { return ordered_json(byte_exchange(i.words[15])); }, kFrequency},
    {Key::kBandFlag, "band_flag", kReport, kNoOption, true,
     [](const ReportedImage& i) { return ordered_json((spf(i) & kSpfBand) != 0); }, kFrequency},
    {Key::kSpfWord, "spf_word", kReport, kNoOption, true, [](const ReportedImage& i) { return ordered_json(spf(i)); },
     "baud_rate antenna_set polarity language date_format realert_s frequency_digits"},
    {Key::kWord9, "word_9", kReport, kNoOption, true, [](const ReportedImage& i) { return ordered_json(i.words[9]); }},
    {Key::kReAlertCount, "realert_count", kReport, kNoOption, true,
     [](const ReportedImage& i) { return ordered_json(i.words[13] & 0xFFu); }, "realert_s"},
    {Key::kLcd, "lcd", kReport, kNoOption, true,
     [](const ReportedImage& i) {
       return ordered_json{{member::kControlRegister, byte_exchange(i.words[17])},
                           {member::kControlAdc, byte_exchange(i.words[18])}};
     }},
    {Key::kMarkerPresent, "marker_present", kReport, kNoOption, true,
     [](const ReportedImage& i) { return ordered_json(i.words[kMarkerSlot] == kMarkerWord); }},
    // An 8-bit dump from another programmer has the bytes of each word the
    // other way round: the marker word then reads 0xA55A.
    {Key::kByteSwapped, "byte_swapped", kReport, kNoOption, true,
     [](const ReportedImage& i) { return ordered_json(byte_swapped(i.words)); }},
    {Key::kMessages, "messages", kReport, kNoOption, true, messages, "language"},
};

const SettingKey* find_key(const std::string& key) {
  for (const SettingKey& k : kKeys)
    if (key == k.key) return &k;
  return nullptr;
}

// The keys a settings file may hold, at every depth: those show --json
// writes, which are the same for every image (here an erased chip's).
const nlohmann::json& known_keys() {
  static const nlohmann::json keys = [] {
    std::array<std::uint16_t, kWholeChip> erased{};
    erased.fill(0xFFFF);
    return nlohmann::json::parse(image_report(erased.data(), "file").dump());
  }();
  return keys;
}

// How many objects and arrays of the known keys enclose one another at most.
int depth_of(const nlohmann::json& v) {
  int deepest = 0;
  if (v.is_structured())
    for (const auto& member : v) deepest = std::max(deepest, depth_of(member));
  return v.is_structured() ? deepest + 1 : 0;
}

// The frequency field: three digits before the point, four after.
constexpr long long kFrequencyUnitsPerMhz = 10'000;
constexpr long long kFrequencyUnitsBeyond = 1000 * kFrequencyUnitsPerMhz;

// The field of the command line's option a key stands for.
std::optional<OptionField> field_of(const SettingKey& k) {
  if (k.use != SettingUse::kOption) return std::nullopt;
  Options probe;
  for (const OptionTable& t : option_tables())
    if (&k.option(probe) == &probe.choice_of(t.field)) return t.field;
  return std::nullopt;
}

// Far more than show --json writes: a larger file (a sparse one of
// gigabytes, an endless pipe) is refused before it fills the memory.
constexpr std::size_t kLargestSettingsFile = 1024 * 1024;

std::string named(const std::string& path) { return input_name(path); }

[[noreturn]] void refuse(const std::string& path, const std::string& reason) { fail(2, named(path) + ": " + reason); }

// The whole text of a regular file or of standard input ("-"); a FIFO, a
// device or a folder is refused at once, never waited on or read.
std::string file_text(const std::string& path) {
  const bool standard_input = path == "-";
  const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) refuse(path, std::strerror(errno));
  const auto done = [&](const std::string& reason) {
    if (!standard_input) ::close(fd);
    if (!reason.empty()) refuse(path, reason);
  };
  struct stat st {};
  if (!standard_input) {
    if (::fstat(fd, &st) != 0) done(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) done(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) done("not a regular file");
  }
  const std::string too_large =
      "larger than a settings file may be (" + std::to_string(kLargestSettingsFile) + " bytes)";
  if (!standard_input && static_cast<std::size_t>(st.st_size) > kLargestSettingsFile) done(too_large);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) done(std::strerror(errno));
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kLargestSettingsFile) done(too_large);
  }
  done({});
  return text;
}

// Where byte `byte` (counted from 1) of `text` stands, as "line L, column C".
std::string place_of(const std::string& text, std::size_t byte) {
  const std::size_t before = std::min(byte > 0 ? byte - 1 : 0, text.size());
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(before), '\n') + 1;
  const std::size_t line_start = text.rfind('\n', before == 0 ? 0 : before - 1);
  const std::size_t column = line_start == std::string::npos || before == 0 ? before + 1 : before - line_start;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Each key a file's object holds, refused when the schema has no such key
// at that depth.
void refuse_unknown_keys(const std::string& path, const nlohmann::json& v, const nlohmann::json& known,
                         const std::string& prefix) {
  if (!v.is_object() || !known.is_object()) return;
  for (const auto& [key, member] : v.items()) {
    if (!known.contains(key)) refuse(path, "unknown key '" + prefix + key + "'");
    refuse_unknown_keys(path, member, known[key], prefix + key + ".");
  }
}

// A value of the file as the command line would have typed it.
std::optional<std::string> typed_text(const std::string& path, const nlohmann::json& v, const std::string& key) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_string()) return v.get<std::string>();
  // A whole number beyond 64 bits reads as a floating-point number.
  if (v.is_number_float() && v.get<double>() >= 0x1p64) refuse(path, "'" + key + "': " + v.dump() + " is too large");
  refuse(path, "'" + key + "' must be a whole number or a word");
}

// An address of the file: a number, or the text of one, of the seven digits
// the screen's field holds.
std::optional<std::string> address_text(const std::string& path, const nlohmann::json& v, const std::string& key) {
  auto text = typed_text(path, v, key);
  if (!text) return text;
  if (v.is_number() && text->size() > kAddressDigits)
    refuse(path, "'" + key + "': " + *text + " is too large: up to seven digits, as on the screen");
  checked_address(*text, named(path) + ": '" + key + "'");
  return text;
}

// A number of MHz as "DDD.DDDD", rounded to the field's places first
// (999.99999 no longer fits, -0.0 is 000.0000); none when it does not fit.
std::optional<std::string> field_digits(double mhz) {
  const double units = std::round(mhz * static_cast<double>(kFrequencyUnitsPerMhz));
  if (units >= static_cast<double>(kFrequencyUnitsBeyond)) return std::nullopt;
  const std::string whole = std::to_string(static_cast<long long>(units) + kFrequencyUnitsBeyond);  // "1DDDDDDD"
  return whole.substr(1, 3) + "." + whole.substr(4);
}

// frequency_mhz as "DDD.DDDD".
std::optional<std::string> mhz_digits(const std::string& path, const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) refuse(path, "'frequency_mhz' must be a number of MHz");
  const double mhz = v.get<double>();
  if (mhz < 0) refuse(path, "'frequency_mhz': " + v.dump() + " is not a frequency");
  auto digits = field_digits(mhz);
  if (!digits)
    refuse(path, "'frequency_mhz': " + v.dump() + " is too large: three digits before the point, four after");
  return digits;
}

// Each value of `v` that is no object, by its key below `key`; none for a null.
void add_described(const nlohmann::json& v, const std::string& key, DescribedValues& described) {
  if (v.is_object()) {
    for (const auto& [name, member] : v.items()) add_described(member, key + "." + name, described);
  } else if (!v.is_null()) {
    described.emplace_back(key, v);
  }
}

// Where a described key stands in a report: "lcd.control_register" as /lcd/control_register.
nlohmann::json::json_pointer pointer_of(std::string key) {
  std::replace(key.begin(), key.end(), '.', '/');
  return nlohmann::json::json_pointer("/" + key);
}

struct FileSettings {
  Options options;            // as the command line would type them
  std::string frequency_key;  // the key options.frequency came from
  DescribedValues described;
};

// The option value a report's JSON names; nullptr for a value without a name.
const OptionValue* reported_value(OptionField field, const nlohmann::json& v) {
  if (v.is_string()) return option_value_by_word(field, v.get<std::string>());
  if (v.is_number_integer()) return option_value_by_word(field, std::to_string(v.get<std::int64_t>()));
  return nullptr;
}

// Whether a settable value of the file is what the base's report holds:
// the same address number, option value or frequency digits.
bool held_already(const nlohmann::json* base, const std::string& key, const std::string& text) {
  if (!base) return false;
  const SettingKey* k = find_key(key.substr(0, key.find('.')));
  if (k && k->use == SettingUse::kAddresses) {
    const auto& has = base->at(pointer_of(key + "." + member::kValue));
    return text.size() <= kAddressDigits && text.find_first_not_of("0123456789") == std::string::npos &&
           has == std::stoul(text);
  }
  if (const auto field = k ? field_of(*k) : std::nullopt) {
    const OptionValue* v = option_value_by_word(*field, text);
    const OptionValue* has = reported_value(*field, base->at(k->key));
    return v && has && v->state == has->state;
  }
  return base->at(key) == text;
}

// The settings the file names, and what its report-only keys say. With
// `base`, settable values that the base holds already are left out. For
// program (`program`), a frequency_mhz beside a frequency_digits is one of
// the report-only keys; for verify, a file whose language_code or
// frequency_mhz says otherwise than its language or frequency_digits is
// refused.
FileSettings file_settings(const std::string& path, const nlohmann::json& file, const nlohmann::json* base,
                           bool program) {
  FileSettings result;
  Options& o = result.options;
  std::optional<std::string> from_mhz;
  for (const auto& [key, v] : file.items()) {
    const SettingKey* k = find_key(key);
    switch (k->use) {
      case SettingUse::kFormat:
        if (v != 1) refuse(path, "format " + v.dump() + " is not one this program reads (1)");
        break;
      case SettingUse::kAddresses:
        if (!v.is_object()) refuse(path, "'addresses' must be an object of a, b, c, d");
        for (const auto& [letter, a] : v.items()) {
          const nlohmann::json& value = a.is_object() ? a.value(member::kValue, nlohmann::json()) : a;
          const std::string name = key + "." + letter;
          if (const auto text = typed_text(path, value, name); !text || !held_already(base, name, *text))
            o.address[letter[0] - 'a'] = address_text(path, value, name);
          if (a.is_object())
            for (const auto& [inner, m] : a.items())
              if (inner != member::kValue) add_described(m, name + "." + inner, result.described);
        }
        break;
      case SettingUse::kOption:
        if (auto text = typed_text(path, v, key); text && !held_already(base, key, *text)) {
          const std::string name = named(path) + ": '" + key + "'";
          if (const auto field = field_of(*k))
            checked_choice(*field, *text, name);
          else
            check_frequency_form(*text, name);
          k->option(o) = text;
        }
        break;
      case SettingUse::kFrequencyMhz:
        if (program && file.contains(kFrequency)) {
          add_described(v, key, result.described);
        } else if (!base || base->at(key) != v) {
          from_mhz = mhz_digits(path, v);
        }
        break;
      case SettingUse::kReportOnly: add_described(v, key, result.described); break;
      case SettingUse::kSource: break;
    }
  }
  if (!program) {
    const auto language = typed_text(path, file.value(key_name(Key::kLanguage), nlohmann::json()), "language");
    const nlohmann::json code = file.value(key_name(Key::kLanguageCode), nlohmann::json());
    if (language && !code.is_null() && code != checked_choice(OptionField::kPagerLanguage, *language))
      refuse(path, "'language_code' " + code.dump() + " and 'language' \"" + *language + "\" are different languages");
    const auto digits = typed_text(path, file.value(kFrequency, nlohmann::json()), kFrequency);
    const auto mhz = mhz_digits(path, file.value(key_name(Key::kFrequencyMhz), nlohmann::json()));
    if (mhz && digits && !same_frequency_step(*mhz, *digits))
      refuse(path, "'frequency_mhz' " + file["frequency_mhz"].dump() + " and 'frequency_digits' \"" + *digits +
                       "\" are different frequencies");
  }
  if (o.frequency) result.frequency_key = kFrequency;
  if (!o.frequency && from_mhz) {
    o.frequency = from_mhz;
    result.frequency_key = key_name(Key::kFrequencyMhz);
  }
  return result;
}

// The file of the last program --settings, for the check of its image.
struct ProgramFile {
  std::string path;
  DescribedValues described;
};
ProgramFile& program_file() {
  static ProgramFile file;
  return file;
}
// The parsed JSON of that file.
nlohmann::json& program_file_json() {
  static nlohmann::json file;
  return file;
}

void take_unless_typed(std::optional<std::string>& option, const std::optional<std::string>& text) {
  if (!option) option = text;
}

std::string differs(const std::string& what, const std::string& said, const std::string& held) {
  return what + ": the settings say " + said + ", the pager holds " + held;
}

nlohmann::ordered_json value_json(const OptionValue& v) {
  return v.json_word ? nlohmann::ordered_json(v.json_word) : nlohmann::ordered_json(v.json_number);
}

// The JSON of a report of words 0 to 197 (the rest erased).
nlohmann::json report_of(const std::uint32_t* image) {
  Words words{};
  words.fill(0xFFFF);
  for (int n = 0; n < kImageWords; ++n) words[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(image[n]);
  return nlohmann::json::parse(image_report(words.data(), "file").dump());
}

// Whether a report-only key of the file says what a report holds; a
// frequency_mhz, the same step of the synthesizer as its digits.
bool says_what_it_holds(const std::string& key, const nlohmann::json& said, const nlohmann::json& report) {
  if (key == key_name(Key::kFrequencyMhz)) {
    const auto& digits = report.at(kFrequency);
    const auto said_digits =
        said.is_number() && said.get<double>() >= 0 ? field_digits(said.get<double>()) : std::nullopt;
    return said_digits && !report.at(key).is_null() && same_frequency_step(*said_digits, digits.get<std::string>());
  }
  return report.at(pointer_of(key)) == said;
}

// Whether a report-only key follows from a setting that the image to be
// written holds otherwise than the base: only then may it hold the base's
// value, as show wrote it before that setting was edited.
bool follows_a_change(const std::string& key, const nlohmann::json& image, const nlohmann::json& base) {
  const SettingKey* k = find_key(key.substr(0, key.find('.')));
  const std::string letter = k->use == SettingUse::kAddresses ? key.substr(key.find('.') + 1, 1) : std::string();
  bool changed = false;
  std::string follows = k->follows;
  for (std::size_t at = 0; at < follows.size();) {
    std::size_t end = follows.find(' ', at);
    if (end == std::string::npos) end = follows.size();
    std::string source = follows.substr(at, end - at);
    if (const auto star = source.find('*'); star != std::string::npos) source.replace(star, 1, letter);
    changed = changed || image.at(pointer_of(source)) != base.at(pointer_of(source));
    at = end + 1;
  }
  // The SPF word's other bits are the image's own: where the image to be
  // written holds them otherwise than the base, no edit explains it.
  if (k->id == Key::kSpfWord)
    changed = changed &&
              ((image.at(k->key).get<std::uint32_t>() ^ base.at(k->key).get<std::uint32_t>()) & ~kSettableSpfBits) == 0;
  return changed;
}

// Why program refuses a report-only key of the file: a language_code or a
// frequency_mhz beside the file's language or frequency_digits said so
// with both, any other with what the image to be written holds (`decided`:
// the other settings decide it).
struct Contradiction {
  std::string text;
  bool decided;
};
Contradiction contradiction(const std::string& key, const nlohmann::json& said, const nlohmann::json& image,
                            const nlohmann::json& file) {
  if (key == key_name(Key::kLanguageCode) && file.contains(key_name(Key::kLanguage)))
    return {"'" + key + "' " + said.dump() + " and 'language' " + file[key_name(Key::kLanguage)].dump() +
                " are different languages",
            false};
  if (key == key_name(Key::kFrequencyMhz))
    return {"'" + key + "' " + said.dump() + " and 'frequency_digits' " + file[kFrequency].dump() +
                " are different frequencies",
            false};
  return {"'" + key + "': the file says " + said.dump() + ", the image to be written holds " +
              image.at(pointer_of(key)).dump(),
          true};
}

// Whether the file holds every key show --json writes: a whole report, not
// a part written by hand or show --settings-only.
bool whole_report(const nlohmann::json& file) {
  for (const auto& [key, v] : known_keys().items())
    if (!file.contains(key)) return false;
  return true;
}

// The one refusal of every contradicting key of the file, each said as
// contradiction() says it. With no pager to compare with, a whole show
// --json whose settable keys were edited still holds what followed from
// them before the edit: the refusal says which file takes them alone.
[[noreturn]] void refuse_contradictions(const std::string& path, const std::vector<Contradiction>& found,
                                        const nlohmann::json& file, SettingsBase base) {
  std::string reason;
  std::size_t decided = 0;
  for (const Contradiction& c : found) {
    reason += (reason.empty() ? "" : "; ") + c.text;
    decided += c.decided ? 1 : 0;
  }
  if (decided == 1) reason += " (without the key, the other settings decide it)";
  if (decided > 1) reason += " (without these keys, the other settings decide them)";
  if (base == SettingsBase::kNone && whole_report(file))
    reason +=
        "; with no pager to compare with, the keys that follow from a setting hold what show --json wrote before "
        "the edit: show --settings-only makes a file of the settable keys alone";
  refuse(path, reason);
}

}  // namespace

std::span<const SettingKey> setting_keys() { return kKeys; }

nlohmann::json read_json_file(const std::string& path) {
  const std::string text = file_text(path);
  // Objects and arrays deeper than any settings file, and a key an object
  // holds twice, are refused as the parser meets them: a file of nested
  // arrays is never built into values.
  const int deepest = depth_of(known_keys());
  std::vector<std::vector<std::string>> keys;  // of each object open, its keys so far
  const auto check = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if ((event == Event::object_start || event == Event::array_start) && depth >= deepest)
      refuse(path, "nested deeper than a settings file's " + std::to_string(deepest) + " levels");
    if (event == Event::object_start) keys.emplace_back();
    if (event == Event::object_end) keys.pop_back();
    if (event == Event::key) {
      std::string where;
      for (std::size_t n = 0; n + 1 < keys.size(); ++n) where += keys[n].back() + ".";
      const std::string key = parsed.get<std::string>();
      auto& seen = keys.back();
      if (std::find(seen.begin(), seen.end(), key) != seen.end())
        refuse(path, "the key '" + where + key + "' is given twice");
      seen.push_back(key);
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text, check);
  } catch (const nlohmann::json::parse_error& e) {
    refuse(path, "not JSON: " + std::string(e.byte > text.size() ? "it ends early, at " : "a mistake at ") +
                     place_of(text, e.byte));
  } catch (const nlohmann::json::out_of_range&) {
    refuse(path, "holds a number too large for any setting");
  }
}

nlohmann::ordered_json settable_report(const std::uint16_t* words, const char* source) {
  nlohmann::ordered_json r;
  for (const SettingKey& k : kKeys) {
    if (k.use == SettingUse::kFormat || k.use == SettingUse::kOption) r[k.key] = k.report({words, source});
    if (k.use != SettingUse::kAddresses) continue;
    const nlohmann::ordered_json all = k.report({words, source});
    for (const auto& [letter, a] : all.items()) r[k.key][letter] = {{member::kValue, a[member::kValue]}};
  }
  return r;
}

const char* key_name(Key key) {
  for (const SettingKey& k : kKeys)
    if (k.id == key) return k.key;
  return "";
}

namespace {

// The run's read of its settings file: how many runs are open (one, and
// those inside it), whether the file was read in it, and the refusal of
// that read.
struct RunRead {
  int open = 0;
  bool read = false;
  std::exception_ptr refused;
};
RunRead& run_read() {
  static RunRead r;
  return r;
}

void forget_program_file() {
  program_file() = {};
  program_file_json() = nullptr;
  run_read().read = false;
  run_read().refused = nullptr;
}

}  // namespace

SettingsFileRun::SettingsFileRun() {
  if (run_read().open++ == 0) forget_program_file();
}

SettingsFileRun::~SettingsFileRun() {
  if (--run_read().open == 0) forget_program_file();
}

void read_program_settings_file(const Options& typed) {
  RunRead& run = run_read();
  if (run.open > 0 && run.read) {
    if (run.refused) std::rethrow_exception(run.refused);
    return;
  }
  forget_program_file();
  run.read = run.open > 0;
  if (!typed.settings) return;
  try {
    nlohmann::json file = read_json_file(*typed.settings);
    if (!file.is_object()) refuse(*typed.settings, "not a JSON object of settings");
    refuse_unknown_keys(*typed.settings, file, known_keys(), "");
    program_file() = {*typed.settings, {}};
    program_file_json() = std::move(file);
  } catch (...) {
    if (run.read) run.refused = std::current_exception();
    throw;
  }
}

Options with_settings_file(const Options& typed, const nlohmann::ordered_json* base) {
  Options o = typed;
  ProgramFile& f = program_file();
  if (!o.settings) return o;
  const nlohmann::json held = base ? nlohmann::json::parse(base->dump()) : nlohmann::json();
  FileSettings read = file_settings(f.path, program_file_json(), base ? &held : nullptr, true);
  f.described = std::move(read.described);
  const Options& file = read.options;
  // A frequency the command line does not replace is checked as the file's.
  // With --from-pager (one pager), before the pager is read, it is not yet
  // known to be a change: one the pager holds already is no setting the run
  // makes, and is judged once the pager is read.
  const bool pager_unknown = !base && o.from_pager && !o.batch;
  if (!o.frequency && file.frequency && !pager_unknown)
    check_frequency(*file.frequency, o.any_frequency, named(*o.settings) + ": '" + read.frequency_key + "'");
  for (int n = 0; n < 4; ++n) take_unless_typed(o.address[n], file.address[n]);
  for (const OptionTable& t : option_tables()) take_unless_typed(o.choice_of(t.field), file.choice_of(t.field));
  take_unless_typed(o.frequency, file.frequency);
  return o;
}

void refuse_image_contradicting_settings_file(SettingsBase from) {
  const ProgramFile& f = program_file();
  if (f.described.empty()) return;
  std::optional<nlohmann::json> base;
  if (from == SettingsBase::kAsRead) base = report_of(eeprom);  // not yet built: the words as read
  // The image is built here for its report only: after a read, the words
  // as read stay where the write of the changed words finds them.
  std::uint32_t as_read[kImageWords];
  std::copy(eeprom, eeprom + kImageWords, as_read);
  build_image();
  const nlohmann::json image = report_of(eeprom);
  std::copy(as_read, as_read + kImageWords, eeprom);
  std::vector<Contradiction> found;
  for (const auto& [key, said] : f.described) {
    if (says_what_it_holds(key, said, image)) continue;
    if (!base && from == SettingsBase::kReadPager) {
      const Words held = read_whole_chip();
      base = nlohmann::json::parse(image_report(held.data(), "pager").dump());
    }
    // After a read the image is the pager's with the settings changed: what
    // it holds otherwise than the pager follows from them or from the write.
    if (base && says_what_it_holds(key, said, *base) &&
        (from == SettingsBase::kAsRead || follows_a_change(key, image, *base)))
      continue;
    found.push_back(contradiction(key, said, image, program_file_json()));
  }
  if (!found.empty()) refuse_contradictions(f.path, found, program_file_json(), from);
}

ComparedSettings settings_to_compare(const std::string& path) {
  nlohmann::json file = read_json_file(path);
  if (!file.is_object()) refuse(path, "not a JSON object of settings");
  refuse_unknown_keys(path, file, known_keys(), "");
  // Checked once the pager is read: a value the pager holds is the same without further check.
  DescribedValues named_ones;
  for (const auto& [key, v] : file.items()) {
    if (find_key(key)->use == SettingUse::kFormat && v != 1)
      refuse(path, "format " + v.dump() + " is not one this program reads (1)");
    if (find_key(key)->compared) add_described(v, key, named_ones);
  }
  const bool names_one = !named_ones.empty();
  if (!names_one) {
    std::string compared;
    for (const SettingKey& k : kKeys)
      if (k.compared) compared += std::string(compared.empty() ? "" : ", ") + k.key;
    refuse(path, "names none of the settings verify compares (" + compared + ")");
  }
  return {path, std::move(file)};
}

std::vector<std::string> differing_settings(const ComparedSettings& compared, const nlohmann::ordered_json& held) {
  const nlohmann::json report = nlohmann::json::parse(held.dump());
  FileSettings read = file_settings(compared.path, compared.file, &report, false);
  read.options.any_frequency = true;  // a frequency beyond the synthesizer's bands is compared all the same
  const ProgramSettings wanted = checked_settings(read.options);
  std::vector<std::string> lines;
  for (int n = 0; n < 4; ++n) {
    const std::string letter(1, static_cast<char>('a' + n));
    const auto& has = held[key_name(Key::kAddresses)][letter][member::kValue];
    if (wanted.address[n] && has != *wanted.address[n])
      lines.push_back(differs("address " + letter, std::to_string(*wanted.address[n]), has.dump()));
  }
  for (const SettingKey& k : kKeys) {
    const auto field = field_of(k);
    if (!field || !k.compared) continue;
    const auto& state = wanted.state[static_cast<int>(*field)];
    const OptionValue* has = reported_value(*field, report[k.key]);
    if (state && (!has || has->state != *state))
      lines.push_back(differs(k.key, value_json(*option_value_by_state(*field, *state)).dump(), held[k.key].dump()));
  }
  const auto& digits = held[kFrequency];
  if (wanted.frequency && (held[key_name(Key::kFrequencyMhz)].is_null() ||
                           !same_frequency_step(*wanted.frequency, digits.get<std::string>())))
    lines.push_back(differs("frequency", "\"" + *wanted.frequency + "\"", digits.dump()));
  for (const auto& [key, said] : read.described)
    if (const auto& holds = report.at(pointer_of(key)); holds != said)
      lines.push_back(differs(key, said.dump(), holds.dump()));
  return lines;
}

}  // namespace cli
