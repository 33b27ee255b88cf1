#include "platform/keys.h"

#include <curses.h>

#include <string>
#include <string_view>

#include "platform/charset.h"

namespace platform {

namespace {

KeyCodes plain(int code) { return KeyCodes{1, {code, 0}}; }
KeyCodes extended(int scan) { return KeyCodes{2, {0, scan}}; }

KeyCodes function_key(std::uint32_t key) {
  if (key >= static_cast<std::uint32_t>(KEY_F(1)) && key <= static_cast<std::uint32_t>(KEY_F(10)))
    return extended(0x3B + static_cast<int>(key - static_cast<std::uint32_t>(KEY_F(1))));
  switch (static_cast<int>(key)) {
    case KEY_F(11): return extended(0x85);
    case KEY_F(12): return extended(0x86);
    case KEY_HOME: return extended(0x47);
    case KEY_UP: return extended(0x48);
    case KEY_PPAGE: return extended(0x49);
    case KEY_LEFT: return extended(0x4B);
    case KEY_RIGHT: return extended(0x4D);
    case KEY_END: return extended(0x4F);
    case KEY_DOWN: return extended(0x50);
    case KEY_NPAGE: return extended(0x51);
    case KEY_IC: return extended(0x52);
    case KEY_DC: return extended(0x53);
    case KEY_BTAB: return extended(0x0F);
    case KEY_BACKSPACE: return plain(8);
    case KEY_ENTER: return plain(13);
    default: return {};
  }
}

// The PC's scan codes for Alt with a character key; 0 where it has none.
int alt_scan_code(std::uint32_t c) {
  static constexpr char kRows[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kFirst[] = {0x10, 0x1E, 0x2C};
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  for (int r = 0; r < 3; ++r)
    for (int k = 0; kRows[r][k] != '\0'; ++k)
      if (c == static_cast<std::uint32_t>(kRows[r][k])) return kFirst[r] + k;
  if (c >= '1' && c <= '9') return 0x78 + static_cast<int>(c - '1');
  switch (c) {
    case '0': return 0x81;
    case '-': return 0x82;
    case '=': return 0x83;
    case 8:
    case 127: return 0x0E;  // Alt+Backspace
    case 13: return 0x1C;   // Alt+Enter
    default: return 0;
  }
}

bool is_final_byte(std::uint32_t c) { return c >= 0x40 && c <= 0x7E; }

// The rest of a control sequence after Esc [: parameters, intermediates and
// the final byte. Returns the parameters, or nothing when it broke off.
std::optional<std::string> control_sequence(const std::function<std::optional<std::uint32_t>()>& next,
                                            std::uint32_t* final) {
  std::string parameters;
  for (;;) {
    const auto c = next();
    if (!c) return std::nullopt;
    if (is_final_byte(*c)) {
      *final = *c;
      return parameters;
    }
    if (*c < 0x20 || *c > 0x3F) return std::nullopt;
    parameters.push_back(static_cast<char>(*c));
  }
}

// A bracketed paste: everything up to Esc [ 2 0 1 ~.
void skip_paste(const std::function<std::optional<std::uint32_t>()>& next) {
  static constexpr std::string_view kEnd = "\x1b[201~";
  std::size_t matched = 0;
  while (matched < kEnd.size()) {
    const auto c = next();
    if (!c) return;
    matched = *c == static_cast<std::uint8_t>(kEnd[matched]) ? matched + 1 : (*c == 0x1B ? 1 : 0);
  }
}

}  // namespace

KeyCodes decode_after_escape(const std::function<std::optional<std::uint32_t>()>& next) {
  const auto c = next();
  if (!c) return plain(27);
  if (*c == '[') {
    std::uint32_t final = 0;
    const auto parameters = control_sequence(next, &final);
    if (parameters && parameters->empty() && final == 'M')  // an X10 mouse report: three bytes follow
      for (int n = 0; n < 3; ++n) next();
    if (parameters && *parameters == "200" && final == '~') skip_paste(next);
    return {};
  }
  if (*c == 'O') {
    if (!next()) return extended(alt_scan_code('o'));  // nothing follows: Alt+O
    return {};
  }
  if (*c == 27) return plain(27);
  const int scan = alt_scan_code(*c);
  return scan ? extended(scan) : KeyCodes{};
}

KeyCodes map_terminal_key(bool is_function_key, std::uint32_t value) {
  if (is_function_key) return function_key(value);
  if (value == 0) return extended(0x03);  // Ctrl+@: the PC gives 0 and scan code 3
  if (value == 127) return plain(8);      // terminals send DEL for Backspace
  if (value < 127) return plain(static_cast<int>(value));
  const std::uint8_t pc = unicode_to_pc(static_cast<char32_t>(value));
  return pc ? plain(pc) : KeyCodes{};
}

}  // namespace platform
