/*
 * Switches the text window between one field's rectangle and the full 80x25 screen.
 */
#include "edit/field_windows.h"

#include "platform/services.h"

void open_window(const FieldWindow& w) { platform::set_window(w.left, w.top, w.right, w.bottom); }
void open_full_screen() { platform::set_window(1, 1, 80, 25); }
