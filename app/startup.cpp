#include "app/startup.h"

#include "adapters/adapter_lines.h"
#include "adapters/port_addresses.h"
#include "app/main_screen.h"
#include "app/navigation.h"
#include "link/lines.h"
#include "platform/services.h"
#include "record/working_record.h"
#include "status/status_line.h"

using namespace platform;

namespace {

// Data bit 1, returned by the adapter on status bit 4: the presence loop.
constexpr std::uint8_t kPresenceOut = platform::kDataLoopOut;
constexpr std::uint8_t kPresenceIn = platform::kStatusLoopIn;

[[noreturn]] void warning_screen() {
  clear_screen();
  goto_xy(12, 4);
  formatted_write("************************************************************");
  goto_xy(12, 5);
  formatted_write("*  KM7704  Version 1.00  Pager identity EEPROM programmer  *");
  goto_xy(12, 6);
  formatted_write("************************************************************");
  goto_xy(10, 11);
  formatted_write("Warning:");
  goto_xy(10, 13);
  formatted_write("      Please connect the Capbox and Computer parallel Port ! ");
  goto_xy(10, 15);
  formatted_write("      Please try again !!!");
  goto_xy(1, 23);
  program_end(0);
}

}  // namespace

bool find_adapter() {
  // Clear the data registers of the first and the third port and the
  // registers behind them, sixteen bits at a time; the second port is not
  // touched yet.
  out_word(kPortBases[0], 0);
  out_word(status_register(kPortBases[0]), 0);
  out_word(kPortBases[2], 0);
  for (const std::uint16_t base : kPortBases) {
    if (adapter_answers_at(base)) {
      lptdata = base;
      keep_to_adapter_port(base);
      return true;
    }
  }
  return false;
}

bool adapter_answers_at(std::uint16_t base) {
  out_word(base, 0x0055);
  port = static_cast<std::int8_t>(in_word(base) & 0xFF);
  if (port != 0x55) return false;  // no register there that keeps what is written
  out_byte(base, static_cast<std::uint8_t>(in_byte(base) & ~kPresenceOut));
  port1 = static_cast<std::int8_t>(in_byte(status_register(base)) & kPresenceIn);
  out_byte(base, static_cast<std::uint8_t>(in_byte(base) | kPresenceOut));
  port2 = static_cast<std::int8_t>(in_byte(status_register(base)) & kPresenceIn);
  return port1 == 0 && port2 != 0;
}

void port_detect() {
  if (!find_adapter()) warning_screen();
}

void prepare_port() {
  lptstat = status_register(lptdata);
  out_byte(kPicMaskRegister, static_cast<std::uint8_t>(in_byte(kPicMaskRegister) | kStartupIrqMask));
  line_low(kLineCs);
  line_low(kLineDi);
  line_low(kLineSk);
  out_byte(kFirstPortBase, 0);  // whichever port holds the adapter
}

void km7704_main() {
  on_save_error(paint_save_error);
  port_detect();
  prepare_port();
  mainwindows();
  process();
}
