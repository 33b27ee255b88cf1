// What the terminal delivers, turned into the codes of the raw key read.
#include "platform/keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct KeyCase {
  bool function_key;
  std::uint32_t input;
  std::vector<int> codes;
};

std::vector<int> codes_of(const platform::KeyCodes& k) { return {k.codes.begin(), k.codes.begin() + k.count}; }

TEST(TerminalKeys, MapToTheCodesOfTheRawKeyRead) {
  const std::vector<KeyCase> cases = {
      {false, 'a', {'a'}},
      {false, '7', {'7'}},
      {false, ' ', {32}},
      {false, 13, {13}},
      {true, KEY_ENTER, {13}},
      {false, 9, {9}},
      {false, 127, {8}},
      {false, 8, {8}},
      {true, KEY_BACKSPACE, {8}},
      {false, 27, {27}},
      {false, 1, {1}},
      {false, 3, {3}},  // Ctrl+C is a plain code
      {false, 19, {19}},
      {false, 17, {17}},
      {false, 24, {24}},  // Ctrl+S, Ctrl+Q, Ctrl+X
      {false, 26, {26}},
      {false, 0, {0, 0x03}},
      {true, static_cast<std::uint32_t>(KEY_F(1)), {0, 0x3B}},
      {true, static_cast<std::uint32_t>(KEY_F(2)), {0, 0x3C}},
      {true, static_cast<std::uint32_t>(KEY_F(4)), {0, 0x3E}},
      {true, static_cast<std::uint32_t>(KEY_F(10)), {0, 0x44}},
      {true, static_cast<std::uint32_t>(KEY_F(11)), {0, 0x85}},
      {true, static_cast<std::uint32_t>(KEY_F(12)), {0, 0x86}},
      {true, KEY_HOME, {0, 0x47}},
      {true, KEY_UP, {0, 0x48}},
      {true, KEY_PPAGE, {0, 0x49}},
      {true, KEY_LEFT, {0, 0x4B}},
      {true, KEY_RIGHT, {0, 0x4D}},
      {true, KEY_END, {0, 0x4F}},
      {true, KEY_DOWN, {0, 0x50}},
      {true, KEY_NPAGE, {0, 0x51}},
      {true, KEY_IC, {0, 0x52}},
      {true, KEY_DC, {0, 0x53}},
      {true, KEY_BTAB, {0, 0x0F}},
      {false, 0x00E9, {0x82}},  // é is PC character 130
      {true, KEY_MOUSE, {}},
      {false, 0x4E2D, {}},  // nothing the PC keyboard has
  };
  for (const KeyCase& k : cases)
    EXPECT_EQ(codes_of(platform::map_terminal_key(k.function_key, k.input)), k.codes)
        << (k.function_key ? "key " : "char ") << k.input;
}

// What follows an Esc, and what is left unread of the input afterwards.
struct EscapeCase {
  const char* name;
  std::string following;  // the characters that arrive at once after the Esc
  std::vector<int> codes;
  std::size_t left = 0;  // characters still unread
};

TEST(TerminalKeys, OnlyALoneEscIsEscAltIsTheAltScanCodeAndSequencesAreDropped) {
  const std::vector<EscapeCase> cases = {
      {"lone Esc", "", {27}},
      {"Alt+X", "x", {0, 0x2D}},
      {"Alt+Shift+X", "X", {0, 0x2D}},
      {"Alt+Q", "q", {0, 0x10}},
      {"Alt+A", "a", {0, 0x1E}},
      {"Alt+M", "m", {0, 0x32}},
      {"Alt+1", "1", {0, 0x78}},
      {"Alt+0", "0", {0, 0x81}},
      {"Alt+Enter", "\r", {0, 0x1C}},
      {"Alt+Shift+O, nothing after", "O", {0, 0x18}},
      {"Alt with a key the PC has no Alt code for", "#", {}},
      {"Esc Esc", "\x1b", {27}},
      {"keypad 5 as CSI E", "[E", {}},
      {"keypad 5 as SS3 u", "Ou", {}},
      {"an unknown function key", "[99~", {}},
      {"a modified key", "[1;5P", {}},
      {"focus in", "[I", {}},
      {"focus out", "[O", {}},
      {"SGR mouse report", "[<0;10;5M", {}},
      {"X10 mouse report", "[M !!", {}},
      {"bracketed paste with its text",
       "[200~12\x1b"
       "34\x1b[201~",
       {}},
      {"a sequence cut short", "[12", {}},
      {"keys after a sequence stay unread", "[E5", {}, 1},
  };
  for (const EscapeCase& c : cases) {
    std::size_t at = 0;
    const platform::KeyCodes k = platform::decode_after_escape([&]() -> std::optional<std::uint32_t> {
      if (at == c.following.size()) return std::nullopt;
      return static_cast<std::uint8_t>(c.following[at++]);
    });
    EXPECT_EQ(codes_of(k), c.codes) << c.name;
    EXPECT_EQ(c.following.size() - at, c.left) << c.name;
  }
}

}  // namespace
