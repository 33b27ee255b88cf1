// The EEPROM image's word layout: how the working record's values become
// the pager's 16-bit words, and back. The write and read operations give
// the order of the steps; these are the encodings.
#pragma once

#include <cstdint>

inline constexpr int kImageWords = 198;               // EEPROM words 0 to 197 travel
inline constexpr std::uint32_t kMarkerWord = 0x5AA5;  // word 12
inline constexpr int kMarkerSlot = 12;
inline constexpr int kPasswordSlot = 16;  // the pager password word: never recorded
inline constexpr int kMessageSlot = 19;   // words 19 to 178: 20 texts of 8 words
inline constexpr int kMessageEnd = 179;   // words 179 to 197: never built
inline constexpr int kAddressSlots = 0;   // words 0 to 7: the four address pairs
inline constexpr int kFrequencyMhzSlot = 10;
inline constexpr int kFrequencyFractionSlot = 11;
inline constexpr int kCounterSlot = 13;  // N bits 16-19 and the re-alert count
inline constexpr int kNLowSlot = 14;
inline constexpr int kRSlot = 15;
inline constexpr int kLcdSlots[] = {17, 18};
inline constexpr std::uint32_t kNHighBits = 0x0F00;         // word 13: N bits 16-19
inline constexpr std::uint32_t kReAlertCountBits = 0x00FF;  // word 13: the re-alert count
inline constexpr std::uint32_t kAddressEnable = 0x8000;
inline constexpr std::uint32_t kAddressForeignBits = 0x00FF;  // an address's second word: no bit of the address
inline constexpr int kSpfSlot = 8;

// A pager address: 0 (not used), or kLowestAddress to kHighestAddress, the
// 21 bits an address pair holds; the pager answers none of 1 to 7.
inline constexpr std::uint32_t kLowestAddress = 8;
inline constexpr std::uint32_t kHighestAddress = 2097151;

// Address pair: the first word holds address bits 8-20 (bit 15 is the
// enable flag, set apart), the second bits 0-7 in its high byte.
std::uint32_t address_first_word(std::uint32_t address);
std::uint32_t address_second_word(std::uint32_t address);
std::uint32_t address_enable_flag(std::uint32_t address);  // 0x8000 when the address is above 7
std::uint32_t decode_address(std::uint32_t first, std::uint32_t second);

// Frequency digits: d0 d1 d2 of "ddd.dddd" in word 10, d4 to d7 in word 11,
// one packed-decimal nibble each, from row 0 of valuex.
std::uint32_t frequency_mhz_word(const std::int16_t (&digits)[9]);
std::uint32_t frequency_fraction_word(const std::int16_t (&digits)[9]);
void decode_frequency(std::uint32_t mhz_word, std::uint32_t fraction_word, std::int16_t (&digits)[9]);

// Word 13: N bits 16-19 in bits 8-11, the re-alert count in bits 0-7.
std::uint32_t counter_high_word(std::uint32_t n_counter, std::uint32_t realert_count);

// The N divider from words 13 (bits 16-19 in bits 8-11) and 14.
std::uint32_t decode_n_counter(std::uint32_t word13, std::uint32_t word14);

// Words 14 to 18: the value's low byte in bits 8-15 and its second byte in bits 0-7.
std::uint32_t byte_exchange(std::uint32_t v);

// The sum of slots 0 to 18 modulo 0x10000.
std::uint32_t word_sum(const std::uint32_t* slots);

// The table of display texts for a language, or nullptr for 5, 6 and 7.
using MessageRows = const std::uint32_t (*)[16];
MessageRows message_table(std::uint8_t language);

// Texts 0 to 19 of `table`, two characters a word, the earlier in the low
// byte, into slots 19 to 178.
void pack_messages(MessageRows table, std::uint32_t* image);
// Whether text m (0 to 19) of `table` is what words 19 + 8m to 26 + 8m hold.
bool message_matches(MessageRows table, const std::uint16_t* words, int m);
