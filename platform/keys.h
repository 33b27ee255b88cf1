// The raw key read's codes for what a Linux terminal delivers.
//
// A plain key gives one code 1..255; an extended key gives 0 and then its PC
// scan code, exactly as the program's key read expects.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

struct KeyCodes {
  int count = 0;  // 0: the input gives no key
  std::array<int, 2> codes{};
};

// `is_function_key` is true when `value` is a curses key code (KEY_F(1),
// KEY_UP and so on) and false when it is a typed character (Unicode).
KeyCodes map_terminal_key(bool is_function_key, std::uint32_t value);

}  // namespace platform
