// The bits F1 keeps from a read belong to the pager they were read from:
// F1 puts them back only onto that pager, and never writes dividers that
// neither a frequency calculation nor a read gave. A pager whose language
// has no texts gets the word sum of what is written.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/eeprom_93c66.h"
#include "link/failed_transfer.h"
#include "record/message_tables.h"
#include "status/status_line.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;
using Words = Eeprom93C66::Words;

// Pager A, programmed elsewhere: 450.1250 MHz with dividers of its own
// (N 68596 and R 768, not the 34298 and 384 this program calculates),
// Cyrillic, re-alert 30 s, its own word 9, password, LCD words, texts and
// words 179 to 197.
Words pager_a() {
  Words w{};
  w.fill(0xFFFF);
  const std::uint16_t head[19] = {
      0x92D6, 0x8700, 0x8000, 0x0800, 0x0000, 0x0000, 0x9FFF, 0xFF00,  // 1234567, 8, 0, 2097151
      0x109A, 0x1357,                                                  // SPF, word 9
      0x0450, 0x1250, 0x5AA5,                                          // 450.1250 MHz, the marker
      0x0136, 0xF40B, 0x0003,                                          // N 0x10BF4, count 54; R 768
      0xEFBE, 0x1122, 0x3344,                                          // password, LCD words
  };
  for (std::size_t n = 0; n < 19; ++n) w[n] = head[n];
  for (std::size_t n = 19; n < 179; ++n) w[n] = static_cast<std::uint16_t>(0x6100 + n);
  for (std::size_t n = 179; n < 198; ++n) w[n] = static_cast<std::uint16_t>(0x7700 + n);
  return w;
}

// Pager B: another one programmed elsewhere (address A 1000000).
Words pager_b() {
  Words w = pager_a();
  w[0] = 0x8F42, w[1] = 0x4000;
  w[16] = 0x1111;
  for (std::size_t n = 19; n < 198; ++n) w[n] = static_cast<std::uint16_t>(0x5200 + n);
  return w;
}

Words blank() {
  Words w{};
  w.fill(0xFFFF);
  return w;
}

// What F1 writes onto a pager without keeping a bit of another: the
// screen's values after a read of A, with the dividers this program
// calculates for 450.1250 MHz, its password and LCD words, its Cyrillic
// texts, word 9 the SPF word as read, the words it does not build 0, and
// words 198 to 255 as the pager held them.
Words new_pager_from_a(const Words& before) {
  Words w = before;
  const std::uint16_t head[19] = {0x92D6, 0x8700, 0x8000, 0x0800, 0x0000, 0x0000, 0x9FFF, 0xFF00, 0x109A, 0x109A,
                                  0x0450, 0x1250, 0x5AA5, 0x0036, 0xFA85, 0x8001, 0x2A3C, 0x7248, 0x80E1};
  for (std::size_t n = 0; n < 19; ++n) w[n] = head[n];
  for (std::size_t m = 0; m < 20; ++m)
    for (std::size_t k = 0; k < 8; ++k)
      w[19 + 8 * m + k] = static_cast<std::uint16_t>(CyriMessage[m][2 * k] | (CyriMessage[m][2 * k + 1] << 8));
  for (std::size_t n = 179; n < 198; ++n) w[n] = 0;
  return w;
}

// A written back onto itself: every bit as read but word 9.
Words a_written_back() {
  Words w = pager_a();
  w[9] = 0x109A;
  return w;
}

const std::vector<int> kRead = ext(kF4), kWrite = ext(kF1);
constexpr int kEnter = 13;

struct Case {
  const char* name;
  // The keys after a good F4 on pager A, with the operator's steps between them.
  std::function<std::vector<int>(BenchRun&)> then;
  std::vector<const char*> results;  // the status line at each acknowledgement after the first
  std::function<Words()> expected;   // the pager in the adapter at the end
  std::vector<int> before = {};      // the keys before that F4
};

void put_in(BenchRun& run, Words w) {  // by value: it may be the words of the pager taken out
  run.bench.pager() = Eeprom93C66{};
  run.bench.pager().words() = w;
}

void expect_words(const Words& got, const Words& expected, const std::string& name) {
  int differing = 0;
  for (std::size_t n = 0; n < got.size(); ++n)
    if (got[n] != expected[n] && ++differing <= 8)
      ADD_FAILURE() << name << ", word " << n << std::hex << ": 0x" << got[n] << ", expected 0x" << expected[n];
  EXPECT_EQ(differing, 0) << name << ": words that differ";
}

// Pager A read with a good F4 (after the case's keys before it), then the
// case's keys: the status line at each result, and the pager at the end.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BenchRun run;
    run.bench.pager().words() = pager_a();
    run.run(keys({c.before, kRead, {kAck}, c.then(run)}));
    // The status line at each key read that acknowledges a result; a
    // pager that is not the same one is told as an error, with the bell.
    std::vector<std::string> results;
    unsigned bells = 0;
    for (const platform::Console& s : run.keyboard.screens_at_reads()) {
      if (s.row_text(kStatusRow) == std::string(80, ' ')) continue;
      results.push_back(s.row_text(kStatusRow));
      if (results.back() == padded(kNotTheSamePager)) {
        EXPECT_TRUE(colour_of(s, 1, kStatusRow, 80, 9));
        EXPECT_EQ(s.bells(), bells + 1);
      }
      bells = s.bells();
    }
    ASSERT_GE(results.size(), 1u);
    EXPECT_EQ(results.front(), padded(kReadOk));
    results.erase(results.begin());
    std::vector<std::string> expected;
    for (const char* r : c.results) expected.push_back(padded(r));
    EXPECT_EQ(results, expected);
    expect_words(run.bench.pager().words(), c.expected(), c.name);
  }
}

// A read that fails after a good one: the pager in the adapter is not known,
// and the dividers F1 then writes are those of the frequency on the screen.
TEST(KeptBits, AfterAFailedReadF1WritesNothingThenTheScreenAsOnANewPager) {
  run_cases({
      {"a blank pager put in, F4 fails, F1 (writes nothing), F1",
       [](BenchRun& run) {
         return keys({run.keyboard.between_keys([&] { put_in(run, blank()); }), kRead, {kAck}, kWrite, {kAck}});
       },
       {kReadError, kNotTheSamePager},
       blank},
      {"a blank pager put in, F4 fails, F1, F1",
       [](BenchRun& run) {
         return keys(
             {run.keyboard.between_keys([&] { put_in(run, blank()); }), kRead, {kAck}, kWrite, {kAck}, kWrite, {kAck}});
       },
       {kReadError, kNotTheSamePager, kWriteOk},
       [] { return new_pager_from_a(blank()); }},
      {"F4 fails on a blank pager, A put back, F1",
       [](BenchRun& run) {
         return keys({run.keyboard.between_keys([&] { put_in(run, blank()); }),
                      kRead,
                      {kAck},
                      run.keyboard.between_keys([&] { put_in(run, pager_a()); }),
                      kWrite,
                      {kAck}});
       },
       {kReadError, kNotTheSamePager},
       pager_a},
      // The dividers of a frequency typed before the read are not A's either.
      {"150.0000 typed, F4, a blank pager put in, F4 fails, F1, F1",
       [](BenchRun& run) {
         return keys(
             {run.keyboard.between_keys([&] { put_in(run, blank()); }), kRead, {kAck}, kWrite, {kAck}, kWrite, {kAck}});
       },
       {kReadError, kNotTheSamePager, kWriteOk},
       [] { return new_pager_from_a(blank()); },
       keys({{11}, typed("150.0000"), {kEnter}})},
  });
}

TEST(KeptBits, F1PutsAPagersBitsBackOnlyOntoThatPager) {
  run_cases({
      {"F1 on the pager read, twice",
       [](BenchRun&) {
         return keys({kWrite, {kAck}, kWrite, {kAck}});
       },
       {kWriteOk, kWriteOk},
       a_written_back},
      {"F1, pager B put in without F4, F1",
       [](BenchRun& run) {
         return keys({kWrite, {kAck}, run.keyboard.between_keys([&] { put_in(run, pager_b()); }), kWrite, {kAck}});
       },
       {kWriteOk, kNotTheSamePager},
       pager_b},
      {"F1, pager B put in without F4, F1, F1",
       [](BenchRun& run) {
         return keys({kWrite,
                      {kAck},
                      run.keyboard.between_keys([&] { put_in(run, pager_b()); }),
                      kWrite,
                      {kAck},
                      kWrite,
                      {kAck}});
       },
       {kWriteOk, kNotTheSamePager, kWriteOk},
       [] { return new_pager_from_a(pager_b()); }},
      {"pager B put in, F4, F1",
       [](BenchRun& run) {
         return keys({run.keyboard.between_keys([&] { put_in(run, pager_b()); }), kRead, {kAck}, kWrite, {kAck}});
       },
       {kReadOk, kWriteOk},
       [] {
         Words w = pager_b();
         w[9] = 0x109A;
         return w;
       }},
      {"the pager taken out, F1",
       [](BenchRun& run) {
         return keys({run.keyboard.between_keys(
                          [&] { run.bench.pager().faults().do_fault = Eeprom93C66::DoFault::kStuckHigh; }),
                      kWrite,
                      {kAck}});
       },
       {kNotTheSamePager},
       pager_a},
      {"the pager taken out, F1, put back, F1",
       [](BenchRun& run) {
         return keys(
             {run.keyboard.between_keys(
                  [&] { run.bench.pager().faults().do_fault = Eeprom93C66::DoFault::kStuckHigh; }),
              kWrite,
              {kAck},
              run.keyboard.between_keys([&] { run.bench.pager().faults().do_fault = Eeprom93C66::DoFault::kNone; }),
              kWrite,
              {kAck}});
       },
       {kNotTheSamePager, kWriteOk},
       a_written_back},
      {"pager B put in, F1, pager A put back, F1",
       [](BenchRun& run) {
         return keys({run.keyboard.between_keys([&] { put_in(run, pager_b()); }),
                      kWrite,
                      {kAck},
                      run.keyboard.between_keys([&] { put_in(run, pager_a()); }),
                      kWrite,
                      {kAck}});
       },
       {kNotTheSamePager, kWriteOk},
       a_written_back},
      {"address A typed, F1 pulled out after 100 words, put back, F1",
       [](BenchRun& run) {
         return keys({{1},
                      typed("1000000"),
                      {kEnter},
                      run.keyboard.between_keys([&] {
                        put_in(run, run.bench.pager().words());
                        run.bench.pager().faults().pulled_out_after = 100;
                      }),
                      kWrite,
                      {kAck},
                      run.keyboard.between_keys([&] { put_in(run, run.bench.pager().words()); }),
                      kWrite,
                      {kAck}});
       },
       {kWriteError, kWriteOk},
       [] {
         Words w = a_written_back();
         w[0] = 0x8F42, w[1] = 0x4000;
         return w;
       }},
  });
}

// A port, an adapter or a DO wire that fails says nothing of the pager: F1
// says "Write Error!", sends nothing, and names the cause after the screen;
// the bits stay kept for the pager read.
TEST(KeptBits, ALinkThatFailsBeforeF1KeepsTheBitsAndIsAWriteError) {
  BenchRun run;
  run.bench.pager().words() = pager_a();
  run.run(
      keys({kRead,
            {kAck},
            run.keyboard.between_keys([&] { run.bench.pager().faults().do_fault = Eeprom93C66::DoFault::kStuckLow; }),
            kWrite,
            {kAck},
            run.keyboard.between_keys([&] { run.bench.pager().faults().do_fault = Eeprom93C66::DoFault::kNone; }),
            kWrite,
            {kAck}}));
  std::vector<std::string> results;
  for (const platform::Console& s : run.keyboard.screens_at_reads())
    if (s.row_text(kStatusRow) != std::string(80, ' ')) results.push_back(s.row_text(kStatusRow));
  EXPECT_EQ(results, (std::vector<std::string>{padded(kReadOk), padded(kWriteError), padded(kWriteOk)}));
  expect_words(run.bench.pager().words(), a_written_back(), "DO held low at F1, then F1");
}

// After a write that sent every word, the line names none for this one.
TEST(KeptBits, ALinkThatFailsBeforeF1NamesItsCauseAndNoWordSent) {
  BenchRun run;
  run.bench.pager().words() = pager_a();
  run.run(
      keys({kRead,
            {kAck},
            kWrite,
            {kAck},
            run.keyboard.between_keys([&] { run.bench.pager().faults().do_fault = Eeprom93C66::DoFault::kStuckLow; }),
            kWrite,
            {kAck}}));
  EXPECT_EQ(last_failed_transfer, std::string("F1: the write failed: ") + kDoLowText);
  expect_words(run.bench.pager().words(), a_written_back(), "F1, DO held low, F1");
}

// A pager whose language has no texts (5, 6 or 7) carries in word 19 the
// sum of words 0 to 18: after a read, F1 writes the sum of the words it
// writes (word 9 becomes the SPF word as read), and keeps the pager's own
// word 19 only when words 0 to 18 go back as read.
TEST(KeptBits, ALanguageWithoutTextsGetsTheSumOfTheWordsWritten) {
  struct SumCase {
    const char* name;
    std::uint16_t spf;
    std::uint16_t word9;  // as the pager holds it
    std::uint16_t word19;
    std::vector<int> keys;  // between F4 and F1
    std::vector<std::pair<int, std::uint16_t>> changed;
  };
  const std::vector<SumCase> cases = {
      {"language 5, nothing changed", 0x509A, 0x1357, 0x3F73, {}, {{9, 0x509A}, {19, 0x7CB6}}},
      {"language 6, nothing changed", 0x609A, 0x1357, 0x4F73, {}, {{9, 0x609A}, {19, 0x9CB6}}},
      {"language 7, address A typed",
       0x709A,
       0x1357,
       0x5F73,
       keys({{1}, typed("1000000"), {kEnter}}),
       {{0, 0x8F42}, {1, 0x4000}, {9, 0x709A}, {19, 0x7222}}},
      {"language 5, address A typed",
       0x509A,
       0x1357,
       0x3F73,
       keys({{1}, typed("1000000"), {kEnter}}),
       {{0, 0x8F42}, {1, 0x4000}, {9, 0x509A}, {19, 0x3222}}},
      // Words 0 to 18 as read: the pager's own word 19 stays, a sum or not.
      {"language 5, word 9 already the SPF word", 0x509A, 0x509A, 0x1234, {}, {}},
  };
  for (const SumCase& c : cases) {
    SCOPED_TRACE(c.name);
    Words pager = pager_a();
    pager[8] = c.spf, pager[9] = c.word9, pager[19] = c.word19;
    BenchRun run;
    run.bench.pager().words() = pager;
    run.run(keys({kRead, {kAck}, c.keys, kWrite, {kAck}}));
    const auto& screens = run.keyboard.screens_at_reads();
    ASSERT_GE(screens.size(), 2u);
    EXPECT_EQ(screens[screens.size() - 2].row_text(kStatusRow), padded(kWriteOk));
    Words expected = pager;
    for (const auto& [n, v] : c.changed) expected[static_cast<std::size_t>(n)] = v;
    expect_words(run.bench.pager().words(), expected, c.name);
  }
}

// program --from-pager builds the image as F1 does: the sum too.
TEST(KeptBits, ProgramFromPagerGivesALanguageWithoutTextsTheSum) {
  CommandRun run;
  Words pager = pager_a();
  pager[8] = 0x509A, pager[19] = 0x3F73;
  run.bench.pager().words() = pager;
  ASSERT_EQ(run.run({"program", "--from-pager", "--address-a", "1000000"}), 0) << run.err;
  Words expected = pager;
  expected[0] = 0x8F42, expected[1] = 0x4000, expected[9] = 0x509A, expected[19] = 0x3222;
  expect_words(run.bench.pager().words(), expected, "program --from-pager --address-a 1000000");
}

}  // namespace
