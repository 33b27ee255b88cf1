// The raw key read's codes for what a Linux terminal delivers.
//
// A plain key gives one code 1..255; an extended key gives 0 and then its PC
// scan code, exactly as the program's key read expects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

struct KeyCodes {
  int count = 0;  // 0: the input gives no key
  std::array<int, 2> codes{};
};

// `is_function_key` is true when `value` is a curses key code (KEY_F(1),
// KEY_UP and so on) and false when it is a typed character (Unicode).
KeyCodes map_terminal_key(bool is_function_key, std::uint32_t value);

// An Esc that the terminal library did not take as the start of a key it
// knows. `next` gives the next character if one follows at once (within the
// Esc delay), or nothing. Only an Esc that nothing follows is the Esc key.
// Esc and a character is Alt with it: the PC's 0 and Alt scan code, or no
// key where the PC has none. A control sequence (Esc [ ... final, Esc O x:
// keypad keys the library does not know, mouse and focus reports, a
// bracketed paste with its text) gives no key at all.
KeyCodes decode_after_escape(const std::function<std::optional<std::uint32_t>()>& next);

}  // namespace platform
