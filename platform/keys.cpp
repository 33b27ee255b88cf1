#include "platform/keys.h"

#include <curses.h>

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

}  // namespace

KeyCodes map_terminal_key(bool is_function_key, std::uint32_t value) {
  if (is_function_key) return function_key(value);
  if (value == 0) return extended(0x03);  // Ctrl+@: the PC gives 0 and scan code 3
  if (value == 127) return plain(8);      // terminals send DEL for Backspace
  if (value < 127) return plain(static_cast<int>(value));
  const std::uint8_t pc = unicode_to_pc(static_cast<char32_t>(value));
  return pc ? plain(pc) : KeyCodes{};
}

}  // namespace platform
