// The settings file: the keys of show --json, one row each, saying how show
// writes the key from an image, whether program --settings takes it (and
// as which option of the command line) and whether verify --settings
// compares it. show, program --settings and verify --settings all read
// this table, and JSON files are read by one function.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "cli/program_settings.h"

namespace cli {

// An image as a report reads it: words 0 to 197 at least, and where it came from.
struct ReportedImage {
  const std::uint16_t* words;
  const char* source;  // "file" or "pager"
};

enum class SettingUse {
  kReportOnly,    // shown; program --settings refuses a value the image it writes would not hold,
                  // verify --settings compares it with the pager's
  kSource,        // where the report's image came from: neither taken nor compared
  kFormat,        // the format number, which must be one this program reads
  kAddresses,     // the object of the four addresses
  kOption,        // a setting of the command line
  kFrequencyMhz,  // the frequency as a number, taken when no digits are given
};

// Each key of the report, by the name the code reads it with; its
// spelling is its row's, and only there.
enum class Key {
  kFormat,
  kSource,
  kAddresses,
  kBaudRate,
  kAntennaSet,
  kPolarity,
  kLanguage,
  kLanguageCode,
  kDateFormat,
  kReAlert,
  kFrequencyMhz,
  kFrequencyDigits,
  kNCounter,
  kRCounter,
  kBandFlag,
  kSpfWord,
  kWord9,
  kReAlertCount,
  kLcd,
  kMarkerPresent,
  kByteSwapped,
  kMessages,
};

// The keys inside the report's objects: of each address, of "lcd" and of "messages".
namespace member {
inline constexpr const char* kValue = "value";
inline constexpr const char* kEnabled = "enabled";
inline constexpr const char* kValid = "valid";
inline constexpr const char* kControlRegister = "control_register";
inline constexpr const char* kControlAdc = "control_adc";
inline constexpr const char* kTable = "table";
inline constexpr const char* kMatches = "matches";
inline constexpr const char* kDifferingTexts = "differing_texts";
}  // namespace member

struct SettingKey {
  Key id;
  const char* key;
  SettingUse use;
  // kOption: the option of the command line it stands for.
  std::optional<std::string>& (*option)(Options& options);
  bool compared;  // verify --settings compares it
  nlohmann::ordered_json (*report)(const ReportedImage& image);
  // A report-only key: the settable keys it follows from, separated by
  // blanks ("*" in "addresses.*.value" is the address's own letter); empty
  // for a key that follows from none (program writes it as the image it
  // starts from holds it).
  const char* follows = "";
};

std::span<const SettingKey> setting_keys();
// The spelling of a key of the report.
const char* key_name(Key key);
// show --settings-only: the settable keys of an image, as program --settings
// takes them (the format, each address's value, the options, the frequency's digits).
nlohmann::ordered_json settable_report(const std::uint16_t* words, const char* source);

// The parsed JSON of a file, or of standard input for "-"; a usage failure
// naming the file when it is no regular file, cannot be read, is no JSON,
// nests deeper than the settings do or gives a key twice.
nlohmann::json read_json_file(const std::string& path);

// The values of a file's report-only keys, each by its key ("spf_word",
// "lcd.control_register", "addresses.a.enabled"); a null is a key not given.
using DescribedValues = std::vector<std::pair<std::string, nlohmann::json>>;

// program --settings: the file read and parsed before anything reaches the
// pager (a file that is no JSON object, or names a key the settings have at
// no depth, is refused here, naming the file). Within a run (below) the
// file is read once, by the first that asks: every later ask takes that
// read, or its refusal, so that what the run's early checks judged is what
// the command writes, whatever becomes of the file meanwhile.
void read_program_settings_file(const Options& typed);
// A run of a command, while it lasts: the settings file it reads belongs to
// it and goes with it. Runs opened inside one are that run.
class SettingsFileRun {
 public:
  SettingsFileRun();
  ~SettingsFileRun();
  SettingsFileRun(const SettingsFileRun&) = delete;
  SettingsFileRun& operator=(const SettingsFileRun&) = delete;
};
// The file's settings as if typed on the command line, where the command
// line has not given them; a value its setting refuses is refused, naming
// the file. With `base` (the report of the pager as read, for
// --from-pager), a settable key that holds what the pager holds already is
// not taken: the pager keeps it as it is, never re-encoded; so a frequency
// out of the synthesizer's reach that the pager holds already is not
// refused (before the pager is read, with --from-pager, the file's
// frequency is not judged yet).
Options with_settings_file(const Options& typed, const nlohmann::ordered_json* base = nullptr);
// What a report-only key of the file may be told apart from.
enum class SettingsBase {
  kNone,       // program --output, a batch from the defaults: the image to be written only
  kAsRead,     // --from-pager: the pager's words as read, still in the record's image
  kReadPager,  // the pager program writes: read once, only when a key needs it
};
// After the settings are in the working record, before anything is sent:
// each report-only key of the file must hold what the image built from the
// record would hold, or what the base holds when the key follows from a
// setting that changed (a key show wrote before a settable key was edited:
// it follows the edit). Otherwise a usage failure naming the file and the
// key (a "spf_word" of its own, an "addresses.a.enabled": false beside an
// address that the image enables, a language_code of another language).
void refuse_image_contradicting_settings_file(SettingsBase base = SettingsBase::kAsRead);

// verify --settings: the file, parsed before the pager is read; refused as
// program refuses it, when the file names none of the settings verify
// compares, and when a language_code or a frequency_mhz says another
// language or frequency than the file's language or frequency_digits.
struct ComparedSettings {
  std::string path;
  nlohmann::json file;
};
ComparedSettings settings_to_compare(const std::string& path);
// A line for each of the file's settings that the pager's report holds
// otherwise: the same address number, option value, frequency step; each
// report-only key the same value as show --json reports. A setting that
// holds just what the report holds is the same without further check (an
// address above 2097151, a frequency of hex digits, as a pager this program
// did not write holds them); any other is checked as program checks it.
std::vector<std::string> differing_settings(const ComparedSettings& wanted, const nlohmann::ordered_json& held);

}  // namespace cli
