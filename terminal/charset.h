// How the PC character set of the screen cells looks on a Linux terminal.
#pragma once

#include <cstdint>

namespace platform {

// The Unicode character that shows PC character `code` on a UTF-8 terminal.
char32_t pc_to_unicode(std::uint8_t code);

// A plain ASCII stand-in for PC character `code`, for terminals without UTF-8:
// line-drawing characters become '-', '=', '|' and '+', other non-ASCII '?'.
char pc_to_ascii(std::uint8_t code);

// The PC character for a character typed on the terminal; 0 if there is none.
std::uint8_t unicode_to_pc(char32_t ch);

}  // namespace platform
