// Numbers as the command line takes them.
#pragma once

#include <optional>

namespace platform {

// A number is decimal digits, or 0x and hexadecimal digits, nothing else
// (no sign, no blanks); nullopt above `max`.
std::optional<unsigned long> parse_number(const char* text, unsigned long max);

}  // namespace platform
