// The two rows of the main screen the program reports on, and the colours
// it reports in: the status line (row 20), where F1 and F4, the address
// check and a failed save report, and the message row (row 19, the STATUS
// caption's row), where the frequency check reports.
#pragma once

#include <string>

inline constexpr int kMessageRow = 19;
inline constexpr int kStatusRow = 20;

// The normal colour is platform::kNormalColour (7).
inline constexpr int kErrorColour = 9;
inline constexpr int kSuccessColour = 10;  // success, and progress while a transfer runs
inline constexpr int kCaptionColour = 12;  // the STATUS caption

// Writes `text` on `row` of the window in force (the full screen) in
// `colour`: the cursor to column 1, the colour set, the row cleared to its
// end in that colour, the text written with the formatted write. The colour
// stays set and the cursor stays after the text.
void paint_row(int row, int colour, const char* text);
// paint_row() in the error colour, then the normal colour again.
void paint_error_row(int row, const char* text);
// Clears `row` of the window in force in the colour in force; the cursor
// stays at its column 1.
void clear_row(int row);

// Shows on the status line that the pager file could not be saved, with a
// bell, over whatever the screen shows; the window, the cursor and the
// colour are as they were afterwards.
void paint_save_error(const std::string& reason);
