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
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/options.h"

namespace cli {

// An image as a report reads it: words 0 to 197 at least, and where it came from.
struct ReportedImage {
  const std::uint16_t* words;
  const char* source;  // "file" or "pager"
};

enum class SettingUse {
  kReportOnly,    // shown, accepted and ignored by program --settings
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

// The parsed JSON of a file; a usage failure naming the file when it cannot be read or parsed.
nlohmann::json read_json_file(const std::string& path);

// program --settings: the file's settings as if typed on the command line,
// where the command line has not given them.
Options with_settings_file(const Options& typed);

// verify --settings: a line for each setting that the file names and the
// pager's report holds otherwise.
std::vector<std::string> differing_settings(const nlohmann::json& wanted, const nlohmann::ordered_json& held);

}  // namespace cli
