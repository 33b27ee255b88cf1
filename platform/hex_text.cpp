#include "platform/hex_text.h"

#include <cstdio>

namespace platform {

std::string hex_digits(unsigned value, int width) {
  char s[16];
  std::snprintf(s, sizeof s, "%0*X", width, value);
  return s;
}

std::string hex_word(std::uint16_t word) { return "0x" + hex_digits(word, 4); }

std::string hex_address(std::uint16_t address) { return "0x" + hex_digits(address, 1); }

char hex_digit(unsigned nibble) { return "0123456789ABCDEF"[nibble & 0xF]; }

}  // namespace platform
