// The PC character set on the terminal: as Unicode, as plain ASCII, and
// back from what a UTF-8 terminal delivers.
#include "terminal/charset.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Charset, ShowsPcCharactersAsUnicodeOrPlainAscii) {
  EXPECT_EQ(platform::pc_to_unicode(0xCD), U'\u2550');
  EXPECT_EQ(platform::pc_to_ascii(0xCD), '=');
  EXPECT_EQ(platform::pc_to_ascii(0xC4), '-');
  EXPECT_EQ(platform::pc_to_ascii(0xBA), '|');
  EXPECT_EQ(platform::pc_to_ascii(0xC9), '+');
  for (int c = 32; c < 127; ++c) {
    EXPECT_EQ(platform::pc_to_unicode(static_cast<std::uint8_t>(c)), static_cast<char32_t>(c));
    EXPECT_EQ(platform::pc_to_ascii(static_cast<std::uint8_t>(c)), static_cast<char>(c));
  }
  for (int c = 128; c < 256; ++c)  // every PC character typed on a UTF-8 terminal comes back as itself
    EXPECT_EQ(platform::unicode_to_pc(platform::pc_to_unicode(static_cast<std::uint8_t>(c))), c) << c;
}

}  // namespace
