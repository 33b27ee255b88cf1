// Showing on the main screen what the working record holds: after a read
// (the four addresses, the six options and the frequency), and the whole
// screen again after the help guide.
#pragma once

#include <cstdint>

void display_back();

// What the display does to the record: code.baud_rate and code.language
// follow the SPF word where it holds a named value, so that SPACE steps on
// from the value shown.
void sync_option_mirrors();

// The Frequency field after a read: the pager's digits as "ddd.dddd" (a
// nibble above 9 as the hexadecimal digit it is), in the cells' colour.
void display_frequency();

// Draws the main screen afresh with every field showing the record's value:
// the addresses, the six options as the SPF word sets them, and the
// characters of the frequency field.
void redraw_main_screen();
