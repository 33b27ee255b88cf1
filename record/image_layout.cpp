#include "record/image_layout.h"

#include "record/message_tables.h"
#include "record/working_record.h"

std::uint32_t address_first_word(std::uint32_t address) { return address >> 8; }
std::uint32_t address_second_word(std::uint32_t address) { return (address & 0xFF) << 8; }
std::uint32_t address_enable_flag(std::uint32_t address) { return address >= kLowestAddress ? kAddressEnable : 0; }

std::uint32_t decode_address(std::uint32_t first, std::uint32_t second) {
  return ((first & 0x7FFF) << 8) + (second >> 8);
}

namespace {
std::uint32_t digit(std::int16_t d) { return static_cast<std::uint32_t>(d); }
}  // namespace

// The encodings add and OR after each 4-bit shift on the whole position
// values and mask nothing, so each position must hold 0 to 9.
std::uint32_t frequency_mhz_word(const std::int16_t (&d)[9]) {
  return (((digit(d[0]) << 4) + digit(d[1])) << 4) | digit(d[2]);
}

std::uint32_t frequency_fraction_word(const std::int16_t (&d)[9]) {
  return (((((digit(d[4]) << 4) + digit(d[5])) << 4) | digit(d[6])) << 4) | digit(d[7]);
}

void decode_frequency(std::uint32_t mhz, std::uint32_t fraction, std::int16_t (&d)[9]) {
  d[0] = static_cast<std::int16_t>((mhz >> 8) & 0xF);
  d[1] = static_cast<std::int16_t>((mhz >> 4) & 0xF);
  d[2] = static_cast<std::int16_t>(mhz & 0xF);
  d[4] = static_cast<std::int16_t>((fraction >> 12) & 0xF);
  d[5] = static_cast<std::int16_t>((fraction >> 8) & 0xF);
  d[6] = static_cast<std::int16_t>((fraction >> 4) & 0xF);
  d[7] = static_cast<std::int16_t>(fraction & 0xF);
}

std::uint32_t counter_high_word(std::uint32_t n_counter, std::uint32_t realert_count) {
  return ((n_counter >> 8) & kNHighBits) | realert_count;
}

std::uint32_t decode_n_counter(std::uint32_t word13, std::uint32_t word14) {
  return ((word13 & kNHighBits) << 8) | byte_exchange(word14);
}

std::uint32_t byte_exchange(std::uint32_t v) { return ((v << 8) & 0xFF00) | ((v >> 8) & 0x00FF); }

std::uint32_t word_sum(const std::uint32_t* slots) {
  std::uint32_t sum = 0;
  for (int n = 0; n < 19; ++n) sum += slots[n];
  return sum & 0xFFFF;
}

MessageRows message_table(std::uint8_t language) {
  switch (language) {
    case 0: return code.message;
    case 1: return CyriMessage;
    case 2: return LingMessage;
    case 3: return SpanMessage;
    case 4: return PortMessage;
    default: return nullptr;
  }
}

namespace {
std::uint32_t packed(MessageRows table, int m, int k) {
  return (table[m][2 * k] | (table[m][2 * k + 1] << 8)) & 0xFFFF;
}
}  // namespace

void pack_messages(MessageRows table, std::uint32_t* image) {
  for (int m = 0; m < 20; ++m)
    for (int k = 0; k < 8; ++k) image[kMessageSlot + 8 * m + k] = packed(table, m, k);
}

bool message_matches(MessageRows table, const std::uint16_t* words, int m) {
  for (int k = 0; k < 8; ++k)
    if (words[kMessageSlot + 8 * m + k] != packed(table, m, k)) return false;
  return true;
}
