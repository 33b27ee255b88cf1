// The working record's defaults, and putting them back in one call.
#include "record/working_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text_of(const std::uint32_t (&row)[16]) {
  std::string s;
  for (std::uint32_t c : row) s.push_back(static_cast<char>(c));
  return s;
}

void expect_defaults() {
  EXPECT_EQ(code.addressA + code.addressB + code.addressC + code.addressD, 0u);
  EXPECT_EQ(code.baud_rate, 0x30);
  EXPECT_EQ(code.alert, 0x08);
  EXPECT_EQ(code.delay_range, 0x02);
  EXPECT_EQ(code.beep_tone, 0x00);
  EXPECT_EQ(code.polarity, 0x00);
  EXPECT_EQ(code.stamp, 0x01);
  EXPECT_EQ(code.language, 0);
  EXPECT_EQ(text_of(code.message[0]), "    SET ALERT   ");
  EXPECT_EQ(text_of(code.message[7]), " DELETE MESSAGES");
  EXPECT_EQ(text_of(code.message[19]), "   MEMORY FULL  ");
  EXPECT_EQ(text_of(code.message[21]), "6666666666666666");
  for (int s = 0; s < 19; ++s) EXPECT_EQ(eepary[s], s == 8 ? 0x00B8u : s == 9 ? 0xAAAAu : 0u) << s;
  EXPECT_EQ(Frequncy, 931162.5f);
  EXPECT_EQ(N_Counter + R_Counter + Date_Format + ReAlert_Time + ReAlert_Count + Re1Alert_Count, 0u);
  EXPECT_EQ(PassWord, 0x3C2Au);
  EXPECT_EQ(Lcd0_Ctr_Reg, 0x4872u);
  EXPECT_EQ(Lcd1_Ctr_Adc, 0xE180u);
  const std::int16_t frequency[9] = {9, 3, 1, 46, 1, 6, 2, 5, 0};
  for (int p = 0; p < 9; ++p) EXPECT_EQ(valuex[0][p], frequency[p]) << p;  // "931.16250"
  for (int p = 0; p < 9; ++p) EXPECT_EQ(valuex[1][p], 0);
  for (auto& r : value)
    for (auto d : r) EXPECT_EQ(d, 0);
  EXPECT_EQ(loop1, 7);
  EXPECT_EQ(list + col + row + keysort[0] + keysort[3], 0);
  for (auto w : eeprom) ASSERT_EQ(w, 0u);
  EXPECT_EQ(write_check, 0u);
  EXPECT_EQ(lptdata + lptstat + port + port1 + port2 + i + j, 0);
}

TEST(WorkingRecord, ResetPutsEveryVariableBackToItsDefault) {
  reset_working_record();
  expect_defaults();
  code.addressB = 2097151;
  code.baud_rate = 0x10;
  code.message[3][2] = 'x';
  eepary[8] = 0x80B8;
  eepary[12] = 1;
  Frequncy = 150000.0f;
  N_Counter = R_Counter = Date_Format = ReAlert_Time = ReAlert_Count = Re1Alert_Count = 9;
  PassWord = Lcd0_Ctr_Reg = Lcd1_Ctr_Adc = 1;
  value[3][6] = 5;
  keysort[3] = 2;
  valuex[0][3] = 4;
  valuex[1][8] = 1;
  loop1 = 3;
  list = col = row = -4;
  eeprom[359] = 0xFFFF;
  write_check = 0x5AA5;
  lptdata = 0x3BC;
  lptstat = 0x3BD;
  port = port1 = port2 = -1;
  i = j = 197;
  reset_working_record();
  expect_defaults();
}

}  // namespace
