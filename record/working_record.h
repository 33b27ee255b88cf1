// The working record: the whole state of the program, a fixed set of global
// variables with static defaults that every operation works on directly.
// Widths: int is std::int16_t, unsigned int std::uint16_t, unsigned long
// std::uint32_t, signed/unsigned char std::int8_t/std::uint8_t.
#pragma once

#include <cstdint>

struct data {
  std::uint32_t addressA;
  std::uint32_t addressB;
  std::uint32_t addressC;
  std::uint32_t addressD;
  std::uint8_t baud_rate;  // SPF bits 4-5 in place: 0x10 2400, 0x20 512, 0x30 1200 baud
  std::uint8_t nop1;
  std::uint8_t alert;
  std::uint8_t nop2;
  std::uint8_t delay_range;
  std::uint8_t beep_tone;  // bit 0: Antenna Set as last set with SPACE
  std::uint8_t polarity;   // 0x00 Positive, 0x80 Negative
  std::uint8_t nop3;
  std::uint8_t stamp;
  std::uint8_t nop4;
  std::uint8_t language;  // 0 English, 1 Cyrillic, 2 Linguist, 3 Spanish, 4 Portuguese
  std::uint8_t nop5;
  std::uint8_t urgent;
  std::uint8_t nop6;
  std::uint32_t message[22][16];  // the English texts, one character code per element
};

// Configuration values.
extern data code;
extern std::uint32_t eepary[19];  // the record in EEPROM word order; slot 8 is the SPF word
extern float Frequncy;            // kHz
extern std::uint32_t N_Counter;
extern std::uint32_t R_Counter;
extern std::uint32_t Date_Format;
extern std::uint32_t ReAlert_Time;
extern std::uint32_t ReAlert_Count;
extern std::uint32_t Re1Alert_Count;
extern std::uint32_t PassWord;
extern std::uint32_t Lcd0_Ctr_Reg;
extern std::uint32_t Lcd1_Ctr_Adc;

// Entry buffers and cursor.
extern std::int16_t value[4][7];
extern std::int16_t keysort[4];
extern std::int16_t valuex[2][9];
// The nine cells of the Frequency field as the operator last saw them: the
// characters typed (blanks where nothing was typed), or after a read the
// pager's frequency. The help guide's redraw shows them again.
extern char frequency_text[10];
extern std::int16_t loop1;
extern std::int16_t list;
extern std::int16_t col;
extern std::int16_t row;

// Image and port.
extern std::uint32_t eeprom[360];
extern std::uint32_t write_check;
extern std::uint16_t lptdata;
extern std::uint16_t lptstat;
extern std::int8_t port;
extern std::int8_t port1;
extern std::int8_t port2;
extern std::uint16_t i;
extern std::uint16_t j;

// SPF word bits.
inline constexpr std::uint32_t kSpfReAlert = 0x0002;
inline constexpr std::uint32_t kSpfBand = 0x0004;
inline constexpr std::uint32_t kSpfDateFormat = 0x0008;
inline constexpr std::uint32_t kSpfBaudRate = 0x0030;
inline constexpr std::uint32_t kSpfAntenna = 0x0040;
inline constexpr std::uint32_t kSpfLanguage = 0x7000;
inline constexpr std::uint32_t kSpfPolarity = 0x8000;

// The frequency the program starts with, in kHz: 931.16250 MHz, the digits
// of valuex row 0 and of the Frequency field at start.
inline constexpr float kDefaultFrequency = 931162.5f;

// The frequency in kHz that "ddd.dddd" in valuex-style positions means: the
// six whole-kHz digits, then the tenth added in single precision.
constexpr float frequency_khz(const std::int16_t* b) {
  const std::int32_t whole = b[0] * 100000 + b[1] * 10000 + b[2] * 1000 + b[4] * 100 + b[5] * 10 + b[6];
  const float tenth = static_cast<float>(static_cast<float>(b[7]) / 10.0);
  return static_cast<float>(whole) + tenth;
}

// The synthesizer: its N divider counts steps of kSynthesizerStepKhz above
// kSynthesizerOffsetKhz. n_counter_for() divides in double precision from
// the stored single-precision value and truncates toward zero; a frequency
// below the offset gives a large unsigned N.
inline constexpr double kSynthesizerOffsetKhz = 21400.0;
inline constexpr double kSynthesizerStepKhz = 12.5;
inline std::uint32_t n_counter_for(float khz) {
  return static_cast<std::uint32_t>(
      static_cast<std::int32_t>((static_cast<double>(khz) - kSynthesizerOffsetKhz) / kSynthesizerStepKhz));
}

// The synthesizer's bands: above 135 MHz and below 190 MHz R is 128 and the
// SPF word's band flag is set; above 190 MHz and below 900 MHz R is 384,
// above 900 MHz 640, the flag clear. A frequency at a limit or below the
// first band lies in none, and leaves R and the flag as they were.
struct SynthesizerBand {
  std::uint32_t r_counter;
  bool band_flag;
};
inline const SynthesizerBand* band_of(float khz) {
  static constexpr SynthesizerBand kLow{128, true}, kMiddle{384, false}, kHigh{640, false};
  if (khz > 135000.0 && khz < 190000.0) return &kLow;
  if (khz > 190000.0 && khz < 900000.0) return &kMiddle;
  if (khz > 900000.0) return &kHigh;
  return nullptr;
}

// code.addressA to code.addressD by number, 0 to 3.
std::uint32_t& address_member(int n);

// Puts every variable of the record back to its value at program start.
// The program itself starts from the static defaults and never needs this.
void reset_working_record();
