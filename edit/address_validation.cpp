// The address check at the end of an address entry: the digits typed become
// the field's address, which the pager can use when it is 0 (switched off)
// or from 8 to 2097151.
#include "edit/editing.h"
#include "edit/field_windows.h"
#include "platform/services.h"
#include "record/image_layout.h"
#include "record/pager_as_read.h"
#include "record/working_record.h"
#include "status/status_line.h"

using namespace platform;

bool address_acceptable(std::uint32_t address) {
  return address == 0 || (address >= kLowestAddress && address <= kHighestAddress);
}

std::int16_t calc() {
  std::int16_t* buffer = value[list - 1];
  const std::int16_t typed = keysort[list - 1];
  // Right-align the digits typed: fewer than seven mean leading zeros.
  if (typed != 7) {
    for (int s = typed - 1; s >= 0; --s) {
      buffer[s + 7 - typed] = buffer[s];
      buffer[s] = 0;
    }
  }
  std::uint32_t a = 0;
  for (int p = 0; p < 7; ++p) a = a * 10 + static_cast<std::uint32_t>(buffer[p]);
  address_member(list - 1) = a;  // stored before it is tested
  note_address_changed(list - 1);
  if (address_acceptable(a)) return 0;
  input_error();
  return 1;
}

void input_error() {
  goto_xy(1, 1);
  formatted_write("        ");
  open_full_screen();
  paint_error_row(kStatusRow, kAddressError);
  open_window(kAddressEntryWindows[list - 1]);
  goto_xy(1, 1);
}
