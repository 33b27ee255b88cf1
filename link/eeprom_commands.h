// The 93C66 instructions the program uses, clocked out bit by bit over the
// adapter's lines. Each expects CS low on entry.
//
//   ReadCommand   start 1, opcode 1 0; returns with CS high for the caller's
//                 8 address bits and 16 data pulses
//   WriteCommand  start 1, opcode 0 1; returns with CS high for the caller's
//                 8 address bits and 16 data bits
//   wenp          EWEN: start 1, 0 0, 1 1 0 0 0 0 0 0; returns with CS low
//   wdsp          EWDS: start 1, 0 0, 0 0 0 0 0 0 0 0; returns with CS low
#pragma once

#include <cstdint>

// The clocking rule: DI to the bit, SK high, pause, SK low, pause.
void clock_bit(bool bit);
// `count` bits of `value`, most significant first, by the clocking rule.
void clock_bits(std::uint32_t value, int count);

void ReadCommand();
void WriteCommand();
void wenp();
void wdsp();
