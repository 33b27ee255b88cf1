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

namespace {

// The length of the valid UTF-8 character at the start of `s`; 0 when its
// first byte begins none (a stray continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF, cut short).
std::size_t utf8_length(std::string_view s) {
  const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(s[n]); };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;  // the second byte's range, narrowed against overlong forms and surrogates
  unsigned high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  else
    return 0;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t n = 2; n < length; ++n)
    if (byte(n) < 0x80 || byte(n) > 0xBF) return 0;
  return length;
}

void add_escaped(std::string& shown, unsigned char byte) {
  shown += "\\x";
  shown += hex_digits(byte, 2);
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = utf8_length(text.substr(at));
    // C1 controls are U+0080 to U+009F: 0xC2 and a second byte below 0xA0.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      add_escaped(shown, byte);
      ++at;
    } else if (c1) {
      add_escaped(shown, byte);
      add_escaped(shown, static_cast<unsigned char>(text[at + 1]));
      at += 2;
    } else {
      shown.append(text.substr(at, length));
      at += length;
    }
  }
  return shown;
}

}  // namespace platform
