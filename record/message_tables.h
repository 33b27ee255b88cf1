// The preset display texts of the five pager languages. English is
// code.message in the working record; these are the other four, of which
// Spanish and Portuguese are the same texts.
#pragma once

#include <cstdint>

extern const std::uint32_t (&CyriMessage)[24][16];
extern const std::uint32_t (&LingMessage)[24][16];
extern const std::uint32_t (&SpanMessage)[24][16];
extern const std::uint32_t (&PortMessage)[24][16];
