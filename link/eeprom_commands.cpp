#include "link/eeprom_commands.h"

#include "link/lines.h"
#include "record/working_record.h"

namespace {

// CS high, SK low, DI low, DI high, SK high (the start bit), SK low.
void start_sequence() {
  line_high(kLineCs);
  line_low(kLineSk);
  line_low(kLineDi);
  line_high(kLineDi);
  line_high(kLineSk);
  line_low(kLineSk);
}

}  // namespace

void clock_bit(bool bit) {
  if (bit)
    line_high(kLineDi);
  else
    line_low(kLineDi);
  line_high(kLineSk);
  clock_pause();
  line_low(kLineSk);
  clock_pause();
}

void clock_bits(std::uint32_t value, int count) {
  for (i = 0; i < count; ++i) clock_bit(value & (1u << (count - 1 - i)));
}

void ReadCommand() {
  start_sequence();
  clock_pause();
  clock_bits(0b10, 2);
}

void WriteCommand() {
  start_sequence();
  clock_bits(0b01, 2);
}

void wenp() {
  start_sequence();
  clock_pause();
  clock_bits(0b00, 2);
  clock_bits(0b11000000, 8);
  line_low(kLineCs);
  clock_pause();
}

void wdsp() {
  start_sequence();
  // Opcode 0 0 and address field 0 0 0 0 0 0 0 0, each phase a single line step.
  for (i = 0; i < 10; ++i) {
    line_low(kLineDi);
    line_high(kLineSk);
    line_low(kLineSk);
  }
  line_low(kLineCs);
}
