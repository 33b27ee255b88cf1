#include "app/startup.h"

#include "app/main_screen.h"
#include "link/lines.h"
#include "platform/services.h"
#include "record/working_record.h"

using namespace platform;

namespace {

constexpr std::uint16_t kCandidates[] = {0x378, 0x278, 0x3BC};
constexpr std::uint16_t kPicMaskRegister = 0x21;
constexpr std::uint8_t kIrq3 = 0x08;
constexpr std::uint8_t kPresenceOut = 0x02;  // data bit 1, returned by the adapter on status bit 4
constexpr std::uint8_t kPresenceIn = 0x10;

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
  // Clear the data registers of 0x378 and 0x3BC and the status and control
  // registers behind them; 0x278 is not touched yet.
  out_word(0x378, 0);
  out_word(0x379, 0);
  out_word(0x3BC, 0);
  for (const std::uint16_t base : kCandidates) {
    if (adapter_answers_at(base)) {
      lptdata = base;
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
  port1 = static_cast<std::int8_t>(in_byte(static_cast<std::uint16_t>(base + 1)) & kPresenceIn);
  out_byte(base, static_cast<std::uint8_t>(in_byte(base) | kPresenceOut));
  port2 = static_cast<std::int8_t>(in_byte(static_cast<std::uint16_t>(base + 1)) & kPresenceIn);
  return port1 == 0 && port2 != 0;
}

void port_detect() {
  if (!find_adapter()) warning_screen();
}

void prepare_port() {
  lptstat = static_cast<std::uint16_t>(lptdata + 1);
  out_byte(kPicMaskRegister, static_cast<std::uint8_t>(in_byte(kPicMaskRegister) | kIrq3));
  line_low(kLineCs);
  line_low(kLineDi);
  line_low(kLineSk);
  out_byte(0x378, 0);  // the fixed first port, whichever port holds the adapter
}

void km7704_main() {
  port_detect();
  prepare_port();
  mainwindows();
  process();
}
