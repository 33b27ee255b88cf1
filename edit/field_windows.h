// The text windows over the editable number fields, in which digit entry
// echoes what is typed (the value display clears the addresses through
// windows of its own, app/value_display.cpp).
#pragma once

struct FieldWindow {
  int left, top, right, bottom;
};

inline constexpr FieldWindow kAddressEntryWindows[4] = {{29, 5, 40, 6}, {61, 5, 70, 6}, {29, 6, 40, 7}, {61, 6, 70, 7}};
inline constexpr FieldWindow kFrequencyWindow = {29, 13, 42, 14};

void open_window(const FieldWindow& w);
void open_full_screen();
