// Hexadecimal text as the program's messages, reports and traces write it:
// upper-case digits, a 16-bit word as "0x" and four digits, an I/O address
// as "0x" and as many digits as it needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// "0x%04X": 0x00B8, 0xAAAA.
std::string hex_word(std::uint16_t word);
// "0x%X": 0x378, 0x3BC.
std::string hex_address(std::uint16_t address);
// "%0*X": the digits alone, at least `width` of them.
std::string hex_digits(unsigned value, int width);
// The digit of the low four bits of `nibble`, '0' to 'F'.
char hex_digit(unsigned nibble);
// Text from outside the program (a file's name, a settings file's key, a
// GPIO line's consumer, a chip's label, a USB serial) as a line may show
// it: each control character (C0, DEL, C1) and each byte that is not part
// of a valid UTF-8 character as \xHH, so that none moves the cursor,
// retitles the terminal, ends the line early or breaks a UTF-8 reader;
// every other character as it is.
std::string visible_text(std::string_view text);

}  // namespace platform
