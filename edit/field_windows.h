// The text windows over the editable number fields, in which digit entry
// echoes what is typed.
#pragma once

struct FieldWindow {
  int left, top, right, bottom;
};

inline constexpr FieldWindow kAddressWindows[4] = {{29, 5, 40, 6}, {61, 5, 70, 6}, {29, 6, 40, 7}, {61, 6, 70, 7}};
inline constexpr FieldWindow kFrequencyWindow = {29, 13, 42, 14};

void open_window(const FieldWindow& w);
void open_full_screen();
