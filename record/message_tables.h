// The preset display texts of the five pager languages. English is
// code.message in the working record; these are the other four, of which
// Spanish and Portuguese are the same texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The 22 texts of a table (20 texts and 2 fillers), 16 characters each.
using MessageTexts = std::string_view[22];

constexpr bool all_sixteen(const MessageTexts& texts) {
  for (const auto& t : texts)
    if (t.size() != 16) return false;
  return true;
}

// Puts the texts into the first 22 rows of `rows`, one character code per
// element.
template <std::size_t Rows>
constexpr void fill_message_rows(const MessageTexts& texts, std::uint32_t (&rows)[Rows][16]) {
  static_assert(Rows >= 22);
  for (std::size_t m = 0; m < 22; ++m)
    for (std::size_t k = 0; k < 16; ++k) rows[m][k] = static_cast<unsigned char>(texts[m][k]);
}

extern const std::uint32_t (&CyriMessage)[24][16];
extern const std::uint32_t (&LingMessage)[24][16];
extern const std::uint32_t (&SpanMessage)[24][16];
extern const std::uint32_t (&PortMessage)[24][16];
