// Every field set from the keyboard, then F1: the pager holds, word for
// word, the image those settings give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/message_tables.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;

constexpr int kEnter = 13;

struct Scenario {
  const char* name;
  std::vector<int> keys;
  std::vector<std::uint16_t> words;  // image words 0 to 18
  const std::uint32_t (*texts)[16];  // the language's table
};

TEST(EditThenWrite, ThePagerHoldsTheImageOfWhatWasTyped) {
  const std::vector<Scenario> scenarios = {
      {"150 MHz, Spanish, 60 s",
       keys({{1},      typed("1234567"),  // A: 1234567
             {2},      typed("8"),
             {kEnter},            // B: 8, the lowest
             {3},      ext(kF6),  // C: 2097151, from 0 by F6
             {4},      typed("255"),
             {kEnter},                   // D: 255
             {5},      {' ', ' '},       // 512 baud
             {6},      {' '},            // antenna 1
             {7},      {' '},            // negative
             {8},      {' ', ' ', ' '},  // Spanish
             {9},      {' '},            // DD-MM-YY
             {10},     {' ', ' '},       // 60 s
             {11},     typed("150.0000"),
             {kEnter},  // R 128, band flag
             ext(kF1), {'k'}}),
       {0x92D6, 0x8700, 0x8000, 0x0800, 0x9FFF, 0xFF00, 0x8000, 0xFF00, 0xB0E6, 0xAAAA, 0x0150, 0x0000, 0x5AA5, 0x0068,
        0x3028, 0x8000, 0x2A3C, 0x7248, 0x80E1},
       SpanMessage},
      {"450 MHz, Cyrillic, 30 s, addresses below 8",
       keys({{1},      ext(kF5),  // A: 1, by F5 from 0: no enable flag
             {2},      ext(kF5),
             ext(kF5), ext(kF5),
             ext(kF5), ext(kF5),
             ext(kF5), ext(kF5),  // B: 7
             {3},      typed("0"),
             {kEnter},                    // C: 0
             {4},      typed("2097151"),  // D
             {5},      {' '},             // 2400 baud
             {8},      {' '},             // Cyrillic
             {10},     {' '},             // 30 s
             {11},     typed("450.1250"),
             {kEnter},  // R 384, no band flag
             ext(kF1), {'k'}}),
       {0x0000, 0x0100, 0x0000, 0x0700, 0x0000, 0x0000, 0x9FFF, 0xFF00, 0x109A, 0xAAAA, 0x0450, 0x1250, 0x5AA5, 0x0036,
        0xFA85, 0x8001, 0x2A3C, 0x7248, 0x80E1},
       CyriMessage},
  };
  for (const Scenario& s : scenarios) {
    BenchRun run;
    run.run(s.keys);
    SCOPED_TRACE(s.name);
    ASSERT_EQ(run.last_screen().row_text(20), std::string(80, ' '));
    EXPECT_EQ(run.keyboard.screens_at_reads()[run.keyboard.screens_at_reads().size() - 2].row_text(20).substr(0, 40),
              padded(kWriteOk).substr(0, 40));
    const auto& w = run.bench.pager().words();
    for (int n = 0; n < 19; ++n) EXPECT_EQ(w[n], s.words[n]) << "word " << n;
    for (int m = 0; m < 20; ++m)
      for (int k = 0; k < 8; ++k)
        ASSERT_EQ(w[19 + 8 * m + k], s.texts[m][2 * k] | (s.texts[m][2 * k + 1] << 8)) << "text " << m;
    for (int n = 179; n < 256; ++n) ASSERT_EQ(w[n], n < 198 ? 0 : 0xFFFF) << n;
  }
}

}  // namespace
