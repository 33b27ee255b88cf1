// The 93C66 instructions the program uses, clocked out bit by bit over the
// link's bus (link_bus()). Each expects CS low on entry.
//
//   ReadCommand   start 1, opcode 1 0; returns with CS high for the caller's
//                 8 address bits and 16 data pulses
//   WriteCommand  start 1, opcode 0 1; returns with CS high for the caller's
//                 8 address bits and 16 data bits
//   wenp          EWEN: start 1, 0 0, 1 1 0 0 0 0 0 0; returns with CS low
//   wdsp          EWDS: start 1, 0 0, 0 0 0 0 0 0 0 0; returns with CS low
//
// Each begins with the start sequence, one line step a line: CS high, SK
// low, DI low, DI high, SK high (the start bit), SK low.
#pragma once

#include <cstdint>

// The instruction's fields, as the chip takes them after its start bit.
inline constexpr std::uint32_t kReadOpcode = 0b10;
inline constexpr std::uint32_t kWriteOpcode = 0b01;
inline constexpr int kOpcodeBits = 2;
inline constexpr int kAddressBits = 8;
inline constexpr int kWordBits = 16;
// The EWEN and EWDS address fields (opcode 0 0).
inline constexpr std::uint32_t kEwenField = 0b11000000;
inline constexpr std::uint32_t kEwdsField = 0b00000000;

void ReadCommand();
void WriteCommand();
void wenp();
void wdsp();
