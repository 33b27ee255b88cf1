// F1 and F4 end to end on the virtual bench: the status line, the pager's
// EEPROM words, the screen after a read and the record left behind.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "link/transfer.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;
using bench::BenchConfig;

const std::vector<int> kWrite = {0, kF1, kAck};
const std::vector<int> kRead = {0, kF4, kAck};
// Key reads: the two codes of F1 or F4 on field 1, then the acknowledgement.
constexpr std::size_t kAckRead = 2;

// The status line at the key read that acknowledges the result, in one colour.
void expect_status(const BenchRun& run, std::size_t read, const char* text, int colour) {
  ASSERT_GT(run.keyboard.screens_at_reads().size(), read);
  const platform::Console& s = run.keyboard.screens_at_reads()[read];
  EXPECT_EQ(s.row_text(20), padded(text));
  EXPECT_TRUE(colour_of(s, 1, 20, 80, colour)) << text;
}

// The English texts as the image holds them, two characters a word.
std::uint16_t english_word(int n) {
  const int m = (n - 19) / 8, k = (n - 19) % 8;
  return static_cast<std::uint16_t>(code.message[m][2 * k] | (code.message[m][2 * k + 1] << 8));
}

TEST(Write, DefaultRecordGivesTheDefaultPagerAndWriteOk) {
  BenchRun run;
  run.run(kWrite);
  ASSERT_EQ(run.keyboard.screens_at_reads().size(), kAckRead + 2);
  expect_status(run, kAckRead, kWriteOk, 10);
  EXPECT_EQ(run.keyboard.screens_at_reads()[kAckRead].bells(), 0u);
  EXPECT_EQ(run.last_screen().row_text(20), std::string(80, ' '));
  EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), 1);
  EXPECT_EQ(run.console.colour(), 7);
  const auto& w = run.bench.pager().words();
  const std::uint16_t head[19] = {0,      0,      0,      0,      0,      0,      0,      0,      0x00B8, 0xAAAA,
                                  0x0931, 0x1625, 0x5AA5, 0x0100, 0x4D1C, 0x8002, 0x2A3C, 0x7248, 0x80E1};
  for (int n = 0; n < 19; ++n) EXPECT_EQ(w[n], head[n]) << "word " << n;
  for (int n = 19; n < 179; ++n) ASSERT_EQ(w[n], english_word(n)) << "word " << n;
  for (int n = 179; n < 198; ++n) ASSERT_EQ(w[n], 0) << "word " << n;       // the image slots of a fresh run
  for (int n = 198; n < 256; ++n) ASSERT_EQ(w[n], 0xFFFF) << "word " << n;  // never touched
}

class ScreenRecorder : public platform::Frontend {
 public:
  void show(const platform::Console&) override {}
  void tick(const platform::Console& c) override { rows.push_back(c.row_text(20)); }
  std::vector<std::string> rows;
};

TEST(Write, ShowsWriteStartWhileTheTransferRuns) {
  BenchRun run;
  ScreenRecorder recorder;
  auto services = platform::installed();
  services.frontend = &recorder;
  platform::install(services);
  run.run(kWrite);
  ASSERT_FALSE(recorder.rows.empty());
  EXPECT_EQ(recorder.rows.front(), padded(kWriteStart));
  EXPECT_EQ(recorder.rows.back(), padded(kWriteStart));
}

// On a port far faster than a PC printer port (100 ns an access, as on a
// PCIe card), every line step is held for the chip's minimum times, so F1
// and F4 work as on the PC.
TEST(WriteAndRead, OnAFastPortTheLinkKeepsTheChipsMinimumTimes) {
  BenchConfig fast;
  fast.access_ns = 100;
  BenchRun run(fast);
  run.run(keys({kWrite, kRead}));
  expect_status(run, kAckRead, kWriteOk, 10);
  expect_status(run, kAckRead + 3, kReadOk, 10);
  EXPECT_EQ(run.bench.pager().timing_violations(), 0);
}

// Keys typed while F1 or F4 runs do not acknowledge the result: it stays
// on the status line until a key is pressed after it is shown.
TEST(WriteAndRead, KeysTypedDuringTheTransferDoNotHideTheResult) {
  struct Case {
    const char* name;
    bool pager;
    std::vector<int> keys;
    const char* result;
    int colour;
  };
  const std::vector<Case> cases = {
      {"failing F1", false, {0, kF1}, kWriteError, 9},
      {"failing F4", false, {0, kF4}, kReadError, 9},
      {"F1", true, {0, kF1}, kWriteOk, 10},
  };
  for (const Case& c : cases) {
    BenchConfig config;
    config.pager = c.pager;
    BenchRun run(config);
    run.run(keys({c.keys, typed_ahead({'x', 0, kF4, ' '}), {kAck}}));
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run.keyboard.screens_at_reads().size(), kAckRead + 2);  // the acknowledgement, then the main screen
    expect_status(run, kAckRead, c.result, c.colour);
    EXPECT_EQ(run.last_screen().row_text(20), std::string(80, ' '));
  }
}

TEST(Read, ErasedPagerOrNoPagerIsAReadErrorAndChangesNothingOnTheScreen) {
  for (bool pager : {true, false}) {
    BenchConfig config;
    config.pager = pager;
    BenchRun run(config);
    run.run(kRead, [] { code.addressA = 99; });
    SCOPED_TRACE(pager ? "erased pager" : "no pager");
    expect_status(run, kAckRead, kReadError, 9);
    EXPECT_EQ(run.keyboard.screens_at_reads()[kAckRead].bells(), 1u);
    const platform::Console& before = run.keyboard.screens_at_reads()[0];
    for (int r = 1; r <= 25; ++r) {
      if (r == 20) continue;
      EXPECT_EQ(run.last_screen().row_text(r), before.row_text(r)) << r;
      EXPECT_TRUE(colour_of(run.last_screen(), 1, r, 80, 7) || r == 19) << r;
    }
    EXPECT_EQ(code.addressA, 99u);    // the record keeps its values
    EXPECT_EQ(eepary[1], 0x7FFFFFu);  // only the staged addresses changed (from 0xFFFF words)
    EXPECT_EQ(eepary[8], 0x00B8u);
    EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), 1);
  }
}

// A pager image built word by word, for reads.
struct PagerImage {
  std::uint16_t w[256];
  PagerImage() {
    std::fill(std::begin(w), std::end(w), 0);
    w[8] = 0x00B8;
    w[12] = 0x5AA5;
  }
};

struct DisplayCase {
  const char* name;
  std::function<void(PagerImage&)> image;
  int col, row;
  std::string text;  // what the field shows after the read
};

TEST(Read, ShowsEachDecodedValueInItsField) {
  auto address = [](PagerImage& p, int n, std::uint32_t a) {
    p.w[2 * n] = static_cast<std::uint16_t>((a >> 8) | (a > 7 ? 0x8000 : 0));
    p.w[2 * n + 1] = static_cast<std::uint16_t>((a & 0xFF) << 8);
  };
  const std::vector<DisplayCase> cases = {
      {"address A 2097151", [&](PagerImage& p) { address(p, 0, 2097151); }, 29, 5, "2097151   "},
      {"address B 8", [&](PagerImage& p) { address(p, 1, 8); }, 61, 5, "8       "},
      {"address C 1234567", [&](PagerImage& p) { address(p, 2, 1234567); }, 29, 6, "1234567   "},
      {"address D 0", [&](PagerImage& p) { address(p, 3, 0); }, 61, 6, "0       "},
      {"address without enable flag", [](PagerImage& p) { p.w[0] = 0x0001, p.w[1] = 0x0200; }, 29, 5, "258       "},
      {"512 baud", [](PagerImage& p) { p.w[8] = 0x00A8; }, 29, 10, "512  "},
      {"2400 baud", [](PagerImage& p) { p.w[8] = 0x0098; }, 29, 10, "2400 "},
      {"baud bits 00 keep the old text", [](PagerImage& p) { p.w[8] = 0x0088; }, 29, 10, "1200 "},
      {"antenna 1", [](PagerImage& p) { p.w[8] = 0x00F8; }, 63, 10, "1"},
      {"negative", [](PagerImage& p) { p.w[8] = 0x80B8; }, 29, 11, "Negative"},
      {"cyrillic", [](PagerImage& p) { p.w[8] = 0x10B8; }, 63, 11, "Cyrillic         "},
      {"linguist", [](PagerImage& p) { p.w[8] = 0x20B8; }, 63, 11, "Linguist        "},
      {"spanish", [](PagerImage& p) { p.w[8] = 0x30B8; }, 63, 11, "Spanish         "},
      {"portuguese", [](PagerImage& p) { p.w[8] = 0x40B8; }, 63, 11, "Portuguess       "},
      {"language 6 keeps the old text", [](PagerImage& p) { p.w[8] = 0x60B8; }, 63, 11, "English     "},
      {"DD-MM-YY", [](PagerImage& p) { p.w[8] = 0x00B0; }, 29, 12, "DD-MM-YY"},
      {"re-alert 30 s", [](PagerImage& p) { p.w[8] = 0x00BA, p.w[13] = 54; }, 63, 12, "30 Second"},
      {"re-alert 60 s", [](PagerImage& p) { p.w[8] = 0x00BA, p.w[13] = 104; }, 63, 12, "60 Second"},
      {"re-alert count 7", [](PagerImage& p) { p.w[8] = 0x00BA, p.w[13] = 7; }, 63, 12, "60 Second"},
      {"re-alert off", [](PagerImage& p) { p.w[8] = 0x00B8, p.w[13] = 54; }, 63, 12, "0        "},
      {"frequency from the pager", [](PagerImage& p) { p.w[10] = 0x0150, p.w[11] = 0x1250; }, 29, 13, "150.1250 MHz"},
      {"frequency nibbles above 9", [](PagerImage& p) { p.w[10] = 0x0A50, p.w[11] = 0x125F; }, 29, 13, "A50.125F MHz"},
  };
  for (const DisplayCase& c : cases) {
    BenchRun run;
    PagerImage p;
    c.image(p);
    std::copy(std::begin(p.w), std::end(p.w), run.bench.pager().words().begin());
    run.run(kRead);
    SCOPED_TRACE(c.name);
    expect_status(run, kAckRead, kReadOk, 10);
    EXPECT_EQ(text_at(run.last_screen(), c.col, c.row, static_cast<int>(c.text.size())), c.text);
    const bool address_field = c.row <= 6;
    EXPECT_TRUE(colour_of(run.last_screen(), c.col, c.row, 1, address_field ? 10 : 7));
  }
}

TEST(Read, SetsTheRecordAsDecodedAndLeavesTheRestAlone) {
  BenchRun run;
  PagerImage p;
  p.w[8] = 0x5ABA;  // language 5, re-alert on, 1200 baud, MM-DD-YY
  p.w[10] = 0x0452;
  p.w[11] = 0x1234;
  p.w[13] = 0x0F68;
  p.w[14] = 0x1111;
  for (int n = 179; n < 198; ++n) p.w[n] = static_cast<std::uint16_t>(0xC000 + n);
  p.w[15] = 0x8001;
  std::copy(std::begin(p.w), std::end(p.w), run.bench.pager().words().begin());
  run.run(kRead, [] {
    ReAlert_Count = 54;
    code.beep_tone = 1;
    code.polarity = 0x80;
    N_Counter = 7;
    PassWord = 0x1234;
  });
  EXPECT_EQ(code.language, 5);
  EXPECT_EQ(ReAlert_Time, 1u);
  EXPECT_EQ(Re1Alert_Count, 0x68u);
  EXPECT_EQ(Date_Format, 0u);
  const std::int16_t digits[9] = {4, 5, 2, 46, 1, 2, 3, 4, 0};
  for (int d = 0; d < 9; ++d) EXPECT_EQ(valuex[0][d], digits[d]) << d;
  EXPECT_EQ(eepary[8], 0x5ABAu);
  EXPECT_EQ(eepary[9], 0x5ABAu);  // the SPF word as read, one slot higher
  EXPECT_EQ(eepary[18], 0u);      // image word 17 of this pager
  // The re-alert period as the pager holds it; the dividers stay in the
  // image as read, and the counters those of the last frequency calculation.
  EXPECT_EQ(ReAlert_Count, 104u);
  EXPECT_EQ(N_Counter, 7u);
  EXPECT_EQ(R_Counter, 0u);
  EXPECT_EQ(Frequncy, 452123.4f);
  // Not decoded: kept from the program's own values.
  EXPECT_EQ(code.beep_tone, 1);
  EXPECT_EQ(code.polarity, 0x80);
  EXPECT_EQ(PassWord, 0x1234u);
}

TEST(Read, AReAlertCountWithoutAPeriodKeepsTheProgramsCount) {
  for (const std::uint16_t low_byte : {0, 54, 104, 7, 255}) {
    BenchRun run;
    PagerImage p;
    p.w[8] = 0x00BA;
    p.w[13] = low_byte;
    std::copy(std::begin(p.w), std::end(p.w), run.bench.pager().words().begin());
    run.run(kRead, [] { ReAlert_Count = 54; });
    SCOPED_TRACE(low_byte);
    EXPECT_EQ(ReAlert_Count, low_byte == 0 || low_byte == 104 ? low_byte : 54u);
  }
}

TEST(Read, AFailedReadKeepsTheFrequencyAndTheCounters) {
  BenchRun run;  // an erased pager: no marker word
  run.run(kRead, [] {
    N_Counter = 10298;
    R_Counter = 128;
    ReAlert_Count = 104;
    Frequncy = 150125.0f;
  });
  EXPECT_EQ(N_Counter, 10298u);
  EXPECT_EQ(R_Counter, 128u);
  EXPECT_EQ(ReAlert_Count, 104u);
  EXPECT_EQ(Frequncy, 150125.0f);
  EXPECT_EQ(text_at(run.last_screen(), 29, 13, 12), "931.16250MHz");
}

TEST(ReadThenWrite, Word9CarriesTheSpfWordAsReadAndWords19To197TravelBack) {
  BenchRun run;
  PagerImage p;
  p.w[8] = 0x30B8;  // Spanish
  for (int n = 19; n < 198; ++n) p.w[n] = static_cast<std::uint16_t>(0xC000 + n);
  std::copy(std::begin(p.w), std::end(p.w), run.bench.pager().words().begin());
  std::vector<int> keys = kRead;
  keys.insert(keys.end(), kWrite.begin(), kWrite.end());
  run.run(keys);
  expect_status(run, kAckRead + 3, kWriteOk, 10);
  const auto& w = run.bench.pager().words();
  EXPECT_EQ(w[8], 0x30B8);
  EXPECT_EQ(w[9], 0x30B8);  // a record never read has 0xAAAA here
  // The language was not changed: the pager's own texts stay.
  for (int n = 19; n < 198; ++n) ASSERT_EQ(w[n], 0xC000 + n) << n;
}

TEST(ReadThenWrite, AnyRecordSurvivesAWriteAndARead) {
  std::mt19937 random(7704);
  for (int round = 0; round < 20; ++round) {
    std::uint32_t addresses[4];
    for (auto& a : addresses) a = random() % 3 == 0 ? 0 : 8 + random() % (2097151 - 7);
    const std::uint32_t spf = ((random() & 0x8000) | ((random() % 5) << 12) | (random() & 0x0040) |
                               ((1 + random() % 3) << 4) | (random() & 0x000E) | 0x0080);
    std::int16_t digits[9] = {0, 0, 0, 46, 0, 0, 0, 0, 0};
    for (int d : {0, 1, 2, 4, 5, 6, 7}) digits[d] = static_cast<std::int16_t>(random() % 10);

    BenchRun run;
    run.run(kWrite, [&] {
      for (int n = 0; n < 4; ++n) address_member(n) = addresses[n];
      eepary[8] = spf;
      std::copy(std::begin(digits), std::end(digits), valuex[0]);
    });
    expect_status(run, kAckRead, kWriteOk, 10);
    BenchRun reader;  // a fresh program on the same pager
    std::copy(run.bench.pager().words().begin(), run.bench.pager().words().end(), reader.bench.pager().words().begin());
    reader.run(kRead);
    expect_status(reader, kAckRead, kReadOk, 10);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(address_member(n), addresses[n]) << round;
    EXPECT_EQ(eepary[8], spf) << round;
    EXPECT_EQ(code.language, (spf >> 12) & 7) << round;
    for (int d = 0; d < 9; ++d) EXPECT_EQ(valuex[0][d], digits[d]) << round;
  }
}

}  // namespace
