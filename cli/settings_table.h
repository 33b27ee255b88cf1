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

struct SettingKey {
  const char* key;
  SettingUse use;
  // kOption: the option of the command line it stands for.
  std::optional<std::string>& (*option)(Options& options);
  bool compared;  // verify --settings compares it
  nlohmann::ordered_json (*report)(const ReportedImage& image);
};

std::span<const SettingKey> setting_keys();

// The parsed JSON of a file, or of standard input for "-"; a usage failure
// naming the file when it is no regular file, cannot be read, is no JSON,
// nests deeper than the settings do or gives a key twice.
nlohmann::json read_json_file(const std::string& path);

// The values of a file's report-only keys, each by its key ("spf_word",
// "lcd.control_register", "addresses.a.enabled"); a null is a key not given.
using DescribedValues = std::vector<std::pair<std::string, nlohmann::json>>;

// program --settings: the file's settings as if typed on the command line,
// where the command line has not given them. A key the settings have at no
// depth, a value its setting refuses, and a frequency_mhz and a
// frequency_digits of different steps (or a language_code and a language
// of different languages) are refused, naming the file.
Options with_settings_file(const Options& typed);
// After the settings are in the working record, before anything is sent:
// a usage failure naming the file and the key when a report-only key of
// the last with_settings_file's file says other than the image built from
// the record would (a "spf_word", an "addresses.a.enabled": false beside an
// address that the image enables).
void refuse_image_contradicting_settings_file();

// verify --settings: the settings a file names, read as program --settings
// takes them, and its report-only keys; refused as program refuses them,
// and when the file names none of the settings verify compares.
struct ComparedSettings {
  ProgramSettings settings;
  DescribedValues described;
};
ComparedSettings settings_to_compare(const std::string& path);
// A line for each of those settings that the pager's report holds
// otherwise: the same address number, option value, frequency step; each
// report-only key the same value as show --json reports.
std::vector<std::string> differing_settings(const ComparedSettings& wanted, const nlohmann::ordered_json& held);

}  // namespace cli
