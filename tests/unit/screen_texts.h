// Texts of the program's 80x25 screen that several tests spell out, and a
// text as Console::row_text gives it back: padded with blanks to 80 cells.
#pragma once

#include <string>

namespace testing_support {

// A text padded with blanks to a whole row of 80 cells.
inline std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

// The main screen's title on row 1, its STATUS caption between double lines
// on row 19 (79 cells) and the second row of its key guide on row 23.
inline const std::string kTitleRow = "                   KM-7704  Address codeword EEPROM Programmer";
inline const std::string kStatusCaption = std::string(35, '\xCD') + "STATUS" + std::string(38, '\xCD');
inline const std::string kKeyGuideRow23 = " TAB  -Switch Paragraph      F4-EEPROM Read       F6-Value Dec      CTL+X";

// The status line (row 20) while F1 runs, and the results of F1 and F4.
inline const char* const kWriteStart = "   Write Start...  Please Wait !";
inline const char* const kWriteOk = "    Write OK! Press any key to continus";
inline const char* const kWriteError = "    Write Error! Press any key to continus";
inline const char* const kReadOk = "   Read OK ! Press any Key to Continus";
inline const char* const kReadError = "   Read Error! Press any Key to Continus";
// F1 after a read, when the pager in the adapter is not the one read or
// written last: nothing is written.
inline const char* const kNotTheSamePager =
    "    Not The Same Pager! Nothing Written, F1 Again Writes It New. Press any key";

}  // namespace testing_support
