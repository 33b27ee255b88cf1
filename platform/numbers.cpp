#include "platform/numbers.h"

#include <cctype>
#include <cstring>

namespace platform {

std::optional<unsigned long> parse_number(const char* text, unsigned long max) {
  if (text == nullptr) return std::nullopt;
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (*digits == '\0' || std::strspn(digits, allowed) != std::strlen(digits)) return std::nullopt;
  const unsigned long base = hex ? 16 : 10;
  unsigned long v = 0;
  for (const char* d = digits; *d; ++d) {
    const auto c = static_cast<unsigned char>(*d);
    const auto digit = static_cast<unsigned long>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    if (v > (max - digit) / base) return std::nullopt;
    v = v * base + digit;
  }
  return v;
}

}  // namespace platform
