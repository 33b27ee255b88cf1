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

// An 8-bit dump has the bytes of each word the other way round: its marker
// word reads 0xA55A. How to convert FILE into a pager file.
bool byte_swapped(const std::uint16_t* words);
inline constexpr const char* kByteSwapped =
    "the marker word reads 0xA55A, so the bytes of each word are swapped (an 8-bit dump)";
std::string byte_swap_recipe(const std::string& file);

}  // namespace cli
