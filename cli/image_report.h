// What a pager image means, as the program understands it: the report of
// the show command, as text for people or as one JSON object for scripts.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace cli {

// `words` holds at least EEPROM words 0 to 197.
// `source`: "file" or "pager".
nlohmann::ordered_json image_report(const std::uint16_t* words, const char* source);
std::string image_report_text(const nlohmann::ordered_json& report);

}  // namespace cli
