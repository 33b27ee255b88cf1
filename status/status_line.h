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

// What F1 and F4 say on the status line, each in its colour; the operator
// acknowledges a result with a key.
struct StatusText {
  const char* text;
  int colour;
};
struct StatusTexts {
  StatusText write_start, write_ok, write_error;
  // F1 after a read, when the pager in the adapter does not hold what was
  // last read or written there (another pager, none, or a read that failed
  // since): nothing is written, and F1 again writes the screen's values as
  // onto a new pager.
  StatusText not_the_same_pager;
  StatusText read_start, read_ok, read_error;
};
inline constexpr StatusTexts kStatusTexts = {
    {"   Write Start...  Please Wait !", kSuccessColour},
    {"    Write OK! Press any key to continus", kSuccessColour},
    {"    Write Error! Press any key to continus", kErrorColour},
    {"    Not The Same Pager! Nothing Written, F1 Again Writes It New. Press any key", kErrorColour},
    {"   Read Start ...   Please Wait !", kSuccessColour},
    {"   Read OK ! Press any Key to Continus", kSuccessColour},
    {"   Read Error! Press any Key to Continus", kErrorColour},
};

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
