// The word layout of the pager's EEPROM image, both ways.
#include "record/image_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "record/message_tables.h"
#include "record/read_write.h"
#include "record/working_record.h"

namespace {

struct AddressCase {
  std::uint32_t address;
  std::uint32_t first, second;  // with the enable flag
};

TEST(ImageLayout, AddressPairsBothWays) {
  const std::vector<AddressCase> cases = {
      {0, 0x0000, 0x0000},   {7, 0x0000, 0x0700},       {8, 0x8000, 0x0800},       {255, 0x8000, 0xFF00},
      {256, 0x8001, 0x0000}, {1234567, 0x92D6, 0x8700}, {2097151, 0x9FFF, 0xFF00},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(address_first_word(c.address) | address_enable_flag(c.address), c.first) << c.address;
    EXPECT_EQ(address_second_word(c.address), c.second) << c.address;
    EXPECT_EQ(decode_address(c.first, c.second), c.address) << c.address;
  }
  EXPECT_EQ(decode_address(0x0012, 0x3400), 0x1234u);    // the enable flag is not consulted
  EXPECT_EQ(decode_address(0x8012, 0x34FF), 0x1234u);    // nor the second word's low byte
  EXPECT_EQ(decode_address(0x7FFF, 0xFF00), 0x7FFFFFu);  // bits 13-14 give more than 2097151
}

TEST(ImageLayout, FrequencyDigitsCountersAndByteExchange) {
  const std::int16_t digits[9] = {4, 5, 0, 46, 1, 2, 3, 4, 9};
  EXPECT_EQ(frequency_mhz_word(digits), 0x0450u);
  EXPECT_EQ(frequency_fraction_word(digits), 0x1234u);
  std::int16_t back[9] = {0, 0, 0, 46, 0, 0, 0, 0, 7};
  decode_frequency(0xF450, 0x1234, back);
  const std::int16_t expected[9] = {4, 5, 0, 46, 1, 2, 3, 4, 7};  // point and 10 Hz digit kept
  for (int p = 0; p < 9; ++p) EXPECT_EQ(back[p], expected[p]) << p;
  EXPECT_EQ(counter_high_word(72781, 0), 0x0100u);
  EXPECT_EQ(counter_high_word(0xF1234, 54), 0x0F36u);
  EXPECT_EQ(counter_high_word(0x51234, 104), 0x0568u);
  EXPECT_EQ(byte_exchange(0x4872), 0x7248u);
  EXPECT_EQ(byte_exchange(0xE180), 0x80E1u);
  EXPECT_EQ(byte_exchange(0x12345678), 0x7856u);  // bits 16 and up are dropped
}

class ImageBuild : public ::testing::Test {
 protected:
  void SetUp() override { reset_working_record(); }
};

TEST_F(ImageBuild, DefaultRecordGivesTheDefaultPagerImage) {
  build_image();
  const std::uint32_t words[19] = {0,      0,      0,      0,      0,      0,      0,      0,      0x00B8, 0xAAAA,
                                   0x0931, 0x1625, 0x5AA5, 0x0100, 0x4D1C, 0x8002, 0x2A3C, 0x7248, 0x80E1};
  for (int n = 0; n < 19; ++n) EXPECT_EQ(eeprom[n], words[n]) << "word " << n;
  EXPECT_EQ(N_Counter, 72781u);
  EXPECT_EQ(R_Counter, 640u);
  const std::uint32_t text0[8] = {0x2020, 0x2020, 0x4553, 0x2054, 0x4C41, 0x5245, 0x2054, 0x2020};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(eeprom[19 + k], text0[k]) << k;
  EXPECT_EQ(eeprom[178], 0x2020u);
  for (int n = 179; n < 360; ++n) ASSERT_EQ(eeprom[n], 0u) << n;
}

TEST_F(ImageBuild, DefaultFrequencyRuleOnlyForTheDefaultFrequency) {
  N_Counter = 5;
  R_Counter = 6;
  build_image();
  EXPECT_EQ(N_Counter, 72781u);
  EXPECT_EQ(R_Counter, 640u);
  Frequncy = 150000.0f;
  N_Counter = 0x12345;
  R_Counter = 128;
  build_image();
  EXPECT_EQ(N_Counter, 0x12345u);
  EXPECT_EQ(eeprom[13], 0x0100u);
  EXPECT_EQ(eeprom[14], 0x4523u);
  EXPECT_EQ(eeprom[15], 0x8000u);
}

TEST_F(ImageBuild, MessageAreaOfEachLanguage) {
  std::uint32_t area[5][160];
  for (std::uint8_t l = 0; l < 5; ++l) {
    code.language = l;
    build_image();
    std::copy(eeprom + 19, eeprom + 179, area[l]);
  }
  EXPECT_EQ(area[0][0], 0x2020u);
  EXPECT_EQ(area[1][0], 0x7375u);  // "us"
  for (int m = 0; m < 20; ++m)
    for (int k = 0; k < 8; ++k)
      ASSERT_EQ(area[2][8 * m + k], LingMessage[m][2 * k] | (LingMessage[m][2 * k + 1] << 8)) << m << "," << k;
  std::vector<int> differ;
  for (int w = 0; w < 160; ++w) {
    ASSERT_EQ(area[3][w], area[4][w]) << w;  // Spanish and Portuguese are the same texts
    if (area[3][w] != area[0][w]) differ.push_back(19 + w);
  }
  EXPECT_EQ(differ, (std::vector<int>{80, 111}));
  EXPECT_EQ(area[3][80 - 19], 0x4343u);
  EXPECT_EQ(area[0][80 - 19], 0x5353u);
  EXPECT_EQ(area[3][111 - 19], 0x2D49u);
  EXPECT_EQ(area[0][111 - 19], 0x2D59u);
}

TEST_F(ImageBuild, WithoutATableWord19IsTheWordSumAndTheAreaKeepsItsWords) {
  for (int n = 20; n < 179; ++n) eeprom[n] = 0xAB00u + static_cast<std::uint32_t>(n);
  code.language = 6;
  code.addressA = 2097151;
  eepary[8] = 0x60B8;
  build_image();
  std::uint32_t sum = 0;
  for (int n = 0; n < 19; ++n) sum += eeprom[n];
  EXPECT_EQ(eeprom[19], sum & 0xFFFF);
  for (int n = 20; n < 179; ++n) ASSERT_EQ(eeprom[n], 0xAB00u + static_cast<std::uint32_t>(n)) << n;
}

}  // namespace
