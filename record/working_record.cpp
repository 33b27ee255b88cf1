#include "record/working_record.h"

#include <algorithm>
#include <string_view>

#include "record/message_tables.h"
#include "record/pager_as_read.h"

namespace {

// The English display texts, 16 characters each, no terminator; rows 20 and
// 21 are filler and never reach the pager.
constexpr MessageTexts kEnglish = {"    SET ALERT   ", "    SET TIME    ", "    SET ALARM   ", " TURN PAGER OFF ",
                                   "  SET CONTRAST  ", "   READ MODE    ", " INPUT GREETING ", " DELETE MESSAGES",
                                   "     LOCK  ?    ", "    DELETE  ?   ", "    UNLOCK  ?   ", "  PAGE-BY-PAGE  ",
                                   "     SLOW ?     ", "    MEDIUM ?    ", "     FAST ?     ", "    000000000000",
                                   "   PAGER OFF ?  ", "    MAIL DROP   ", "   TONE ONLY    ", "   MEMORY FULL  ",
                                   "5555555555555555", "6666666666666666"};
static_assert(all_sixteen(kEnglish));

constexpr data default_code() {
  data d{};
  d.baud_rate = 0x30;
  d.alert = 0x08;
  d.delay_range = 0x02;
  d.beep_tone = 0x00;
  d.polarity = 0x00;
  d.stamp = 0x01;
  fill_message_rows(kEnglish, d.message);
  return d;
}

constexpr data kDefaultCode = default_code();
constexpr std::uint32_t kDefaultPassWord = 0x3C2A;
constexpr std::uint32_t kDefaultLcd0 = 0x4872;
constexpr std::uint32_t kDefaultLcd1 = 0xE180;
constexpr std::int16_t kDefaultLoop1 = 7;

template <typename T, std::size_t N>
void copy_array(T (&to)[N], const T (&from)[N]) noexcept {
  std::copy(std::begin(from), std::end(from), std::begin(to));
}

}  // namespace

data code = kDefaultCode;
std::uint32_t eepary[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0x00B8, 0xAAAA};
float Frequncy = kDefaultFrequency;
std::uint32_t N_Counter = 0;
std::uint32_t R_Counter = 0;
std::uint32_t Date_Format = 0;
std::uint32_t ReAlert_Time = 0;
std::uint32_t ReAlert_Count = 0;
std::uint32_t Re1Alert_Count = 0;
std::uint32_t PassWord = kDefaultPassWord;
std::uint32_t Lcd0_Ctr_Reg = kDefaultLcd0;
std::uint32_t Lcd1_Ctr_Adc = kDefaultLcd1;

std::int16_t value[4][7] = {};
std::int16_t keysort[4] = {};
std::int16_t valuex[2][9] = {{9, 3, 1, 46, 1, 6, 2, 5, 0}, {}};
char frequency_text[10] = "931.16250";
std::int16_t loop1 = kDefaultLoop1;
std::int16_t list = 0;
std::int16_t col = 0;
std::int16_t row = 0;

std::uint32_t eeprom[360] = {};
std::uint32_t write_check = 0;
std::uint16_t lptdata = 0;
std::uint16_t lptstat = 0;
std::int8_t port = 0;
std::int8_t port1 = 0;
std::int8_t port2 = 0;
std::uint16_t i = 0;
std::uint16_t j = 0;

namespace {

// The arrays' static defaults above, kept before main for
// reset_working_record(), so that each is written once.
struct StartArrays {
  std::uint32_t eepary[19];
  std::int16_t valuex[2][9];
  char frequency_text[10];
};
const StartArrays kStartArrays = []() noexcept {
  StartArrays s{};
  copy_array(s.eepary, eepary);
  for (int r = 0; r < 2; ++r) copy_array(s.valuex[r], valuex[r]);
  copy_array(s.frequency_text, frequency_text);
  return s;
}();

}  // namespace

void reset_working_record() {
  code = kDefaultCode;
  copy_array(eepary, kStartArrays.eepary);
  Frequncy = kDefaultFrequency;
  N_Counter = R_Counter = 0;
  Date_Format = ReAlert_Time = ReAlert_Count = Re1Alert_Count = 0;
  PassWord = kDefaultPassWord;
  Lcd0_Ctr_Reg = kDefaultLcd0;
  Lcd1_Ctr_Adc = kDefaultLcd1;
  for (auto& r : value) std::fill(std::begin(r), std::end(r), std::int16_t{0});
  std::fill(std::begin(keysort), std::end(keysort), std::int16_t{0});
  for (int r = 0; r < 2; ++r) copy_array(valuex[r], kStartArrays.valuex[r]);
  copy_array(frequency_text, kStartArrays.frequency_text);
  loop1 = kDefaultLoop1;
  list = col = row = 0;
  std::fill(std::begin(eeprom), std::end(eeprom), 0u);
  write_check = 0;
  lptdata = lptstat = 0;
  port = port1 = port2 = 0;
  i = j = 0;
  reset_pager_as_read();
}

std::uint32_t& address_member(int n) {
  switch (n) {
    case 0: return code.addressA;
    case 1: return code.addressB;
    case 2: return code.addressC;
    default: return code.addressD;
  }
}
