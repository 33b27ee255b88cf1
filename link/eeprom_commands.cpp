#include "link/eeprom_commands.h"

#include "link/lines.h"

namespace {

using platform::BusLine;

void start_sequence(platform::LineBus& bus) {
  bus.set_line(BusLine::kCs, true);
  bus.set_line(BusLine::kSk, false);
  bus.set_line(BusLine::kDi, false);
  bus.set_line(BusLine::kDi, true);
  bus.set_line(BusLine::kSk, true);
  bus.set_line(BusLine::kSk, false);
}

}  // namespace

void ReadCommand() {
  platform::LineBus& bus = link_bus();
  start_sequence(bus);
  clock_pause();
  bus.clock_out(kReadOpcode, kOpcodeBits);
}

void WriteCommand() {
  platform::LineBus& bus = link_bus();
  start_sequence(bus);
  bus.clock_out(kWriteOpcode, kOpcodeBits);
}

void wenp() {
  platform::LineBus& bus = link_bus();
  start_sequence(bus);
  clock_pause();
  bus.clock_out(0b00, kOpcodeBits);
  bus.clock_out(kEwenField, kAddressBits);
  bus.set_line(BusLine::kCs, false);
  clock_pause();
}

void wdsp() {
  platform::LineBus& bus = link_bus();
  start_sequence(bus);
  // Opcode 0 0 and address field 0 0 0 0 0 0 0 0, each phase a single line
  // step (the pause waits for nothing).
  bus.clock_out(0b00, kOpcodeBits);
  bus.clock_out(kEwdsField, kAddressBits);
  bus.set_line(BusLine::kCs, false);
}
