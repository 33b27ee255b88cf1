// F5 and F6 on the address fields: one up or down, wrapping inside the
// pager's address range. The two directions differ at the low end: down
// never gives 1 to 7 (8 and below wrap to 2097151), up from 0 gives 1.
#include "edit/editing.h"
#include "platform/services.h"
#include "record/image_layout.h"
#include "record/pager_as_read.h"
#include "record/working_record.h"

using namespace platform;

namespace {

// Blanks the seven cells of the address shown, then writes the new one.
void step(std::uint32_t (*next)(std::uint32_t)) {
  if (list < 5) {
    console_write("       ");
    goto_xy(col, row);
    std::uint32_t& address = address_member(list - 1);
    address = next(address);
    note_address_changed(list - 1);
    formatted_write("%lu", static_cast<unsigned long>(address));
  }
  --list;
}

}  // namespace

void value_inc() {
  step([](std::uint32_t v) { return v < kHighestAddress ? v + 1 : kLowestAddress; });
}

void value_dec() {
  step([](std::uint32_t v) { return v > kLowestAddress ? v - 1 : kHighestAddress; });
}
