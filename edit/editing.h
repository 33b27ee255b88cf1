// Editing the fields of the main screen: options with SPACE, addresses with
// F5 and F6, and digit entry on the address and frequency fields.
#pragma once

#include <cstdint>

void spf_value();
void value_inc();
void value_dec();
void number_input(std::int16_t x, std::int16_t loop);
