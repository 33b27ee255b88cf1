// A pager this program never wrote, read and written back: through F4 then
// F1 on the screen and through program --from-pager, the pager afterwards
// differs from what it held only in the words and bits of the field the
// operator changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "bench/eeprom_93c66.h"
#include "edit/editing.h"
#include "record/image_layout.h"
#include "record/message_tables.h"
#include "record/pager_as_read.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

// Words a pager programmed elsewhere holds, none of them as this program
// would encode its record. Slot by slot:
constexpr std::uint16_t kSpf = 0x2F93;  // Linguist, 2400 baud, re-alert on, DD-MM-YY, foreign bits 0 and 8-11
Eeprom93C66::Words foreign_pager() {
  Eeprom93C66::Words w{};
  w.fill(0xEEEE);  // words 198 to 255: no write reaches them
  const std::uint16_t head[19] = {
      0x12D6, 0x875A,  // A 1234567: enable flag off, a low byte in its second word
      0x0000, 0x0033,  // B 0, with a low byte
      0x8010, 0x9277,  // C 4242, with a low byte
      0x1FFF, 0xFF01,  // D 2097151: enable flag off, a low byte
      kSpf,   0x1357,  // the SPF word; word 9 of its own
      0xA931, 0x1625,  // 931.1625 MHz, with bits 12-15 of word 10 set
      0x5AA5,          // the marker
      0xC24B,          // bits 12-15 of its own, N bits 16-19 = 2, re-alert count 75 (not 0, 54 or 104)
      0xB3A2, 0x0004,  // N 0x2A2B3 and R 1024: the pager's own dividers at 931.1625 MHz
      0xEFBE,          // its password
      0x1122, 0x3344,  // its LCD words
  };
  for (int n = 0; n < 19; ++n) w[static_cast<std::size_t>(n)] = head[n];
  for (int n = kMessageSlot; n < kImageWords; ++n)
    w[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(0x6100 + n);
  return w;
}

using Words = std::vector<std::pair<int, std::uint16_t>>;

// Words 19 to 178 as the program builds them for `language`.
Words texts_of(std::uint8_t language) {
  std::uint32_t image[kImageWords] = {};
  pack_messages(message_table(language), image);
  Words w;
  for (int n = kMessageSlot; n < kMessageEnd; ++n) w.emplace_back(n, static_cast<std::uint16_t>(image[n]));
  return w;
}

struct Change {
  const char* name;
  std::vector<int> keys;          // on the screen, between F4 and F1
  std::vector<std::string> args;  // after program --from-pager
  Words changed;                  // the words that differ afterwards, and what they hold
  std::uint32_t password = 0;     // a password given for the run
};

// Word 9 carries the SPF word as read after every write that follows a read.
const std::pair<int, std::uint16_t> kWord9 = {9, kSpf};

std::vector<Change> changes() {
  Words spanish = texts_of(3);
  spanish.emplace_back(8, 0x3F93);
  return {
      {"nothing", {}, {}, {}},
      {"address B typed", keys({{2}, typed("4242"), {13}}), {"--address-b", "4242"}, {{2, 0x8010}, {3, 0x9233}}},
      {"address A stepped up", keys({{1}, ext(kF5)}), {"--address-a", "1234568"}, {{0, 0x92D6}, {1, 0x885A}}},
      {"address D typed as it was", keys({{4}, typed("2097151")}), {"--address-d", "2097151"}, {{6, 0x9FFF}}},
      {"baud rate", keys({{5}, {' '}}), {"--baud", "512"}, {{8, 0x2FA3}}},
      {"antenna set", keys({{6}, {' '}}), {"--antenna", "1"}, {{8, 0x2FD3}}},
      {"signal polarity", keys({{7}, {' '}}), {"--polarity", "negative"}, {{8, 0xAF93}}},
      {"language", keys({{8}, {' '}}), {"--language", "spanish"}, spanish},
      {"language chosen as it was", keys({{8}, {' '}, {' '}, {' '}, {' '}, {' '}}), {"--language", "linguist"}, {}},
      {"date format", keys({{9}, {' '}}), {"--date-format", "MM-DD-YY"}, {{8, 0x2F9B}}},
      {"re-alert time", keys({{10}, {' '}}), {"--realert", "60"}, {{13, 0xC268}}},
      {"frequency typed as it was",
       keys({{11}, typed("931.1625"), {13}}),
       {"--frequency", "931.1625"},
       {{10, 0x0931}, {13, 0xC14B}, {14, 0x4D1C}, {15, 0x8002}}},
      {"frequency in the low band",
       keys({{11}, typed("150.0000"), {13}}),
       {"--frequency", "150.0000"},
       {{8, 0x2F97}, {10, 0x0150}, {11, 0x0000}, {13, 0xC04B}, {14, 0x3028}, {15, 0x8000}}},
      {"password of the run", {}, {"--password", "0x1234"}, {{16, 0x3412}}, 0x1234},
  };
}

void expect_only(const Eeprom93C66::Words& pager, Words changed, const std::string& how) {
  Eeprom93C66::Words expected = foreign_pager();
  changed.push_back(kWord9);
  for (const auto& [n, v] : changed) expected[static_cast<std::size_t>(n)] = v;
  for (std::size_t n = 0; n < expected.size(); ++n)
    EXPECT_EQ(pager[n], expected[n]) << how << ", word " << n << std::hex << ": 0x" << pager[n] << ", expected 0x"
                                     << expected[n];
}

TEST(ForeignPager, F4ThenF1ChangesOnlyWhatTheOperatorChanged) {
  for (const Change& c : changes()) {
    BenchRun run;
    run.bench.pager().words() = foreign_pager();
    run.run(keys({ext(kF4), {kAck}, c.keys, ext(kF1), {kAck}}), [&] {
      if (c.password) give_password(c.password);
    });
    const auto& screens = run.keyboard.screens_at_reads();
    ASSERT_GE(screens.size(), 2u) << c.name;
    EXPECT_EQ(screens[screens.size() - 2].row_text(20), padded(kWriteOk)) << c.name;
    expect_only(run.bench.pager().words(), c.changed, std::string("F4 then F1, ") + c.name);
  }
}

TEST(ForeignPager, ProgramFromPagerChangesOnlyWhatTheCommandLineChanged) {
  for (const Change& c : changes()) {
    CommandRun run;
    run.bench.pager().words() = foreign_pager();
    std::vector<std::string> args = {"program", "--from-pager"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(run.run(args), 0) << c.name << ": " << run.err;
    expect_only(run.bench.pager().words(), c.changed, std::string("program --from-pager, ") + c.name);
  }
}

// A frequency between two bands has no R divider: after a read of a pager in
// the low band it is reported as it is before any read, and the pager's R
// and band flag do not pass for the typed frequency's.
TEST(ForeignPager, AFrequencyBetweenTheBandsAfterAReadReportsTheRDivider) {
  BenchRun run;
  Eeprom93C66::Words w = foreign_pager();
  w[8] = kSpf | kSpfBand, w[10] = 0x0150, w[11] = 0x0000, w[15] = 0x8000;  // 150 MHz, R 128
  run.bench.pager().words() = w;
  run.run(keys({ext(kF4), {kAck}, {11}, typed("190.0000"), {13}}));
  EXPECT_EQ(run.last_screen().row_text(19), padded(kRCounterError));
}

// The pager's own show --json, one key edited, through program --from-pager
// --settings: the pager afterwards differs from what it held in the words of
// the setting edited alone (the same words as the command line's option
// changes, word 9 as after every read), and show --json again differs in
// that key and the keys that follow from it alone.
TEST(ForeignPager, ItsOwnShowJsonWithOneKeyEditedChangesOnlyThatSetting) {
  struct Edit {
    const char* name;
    const char* pointer;  // into the file
    nlohmann::json value;
    Words changed;
    std::vector<std::string> follow;  // the keys of show --json that change with it
  };
  Words spanish = texts_of(3);
  spanish.emplace_back(8, 0x3F93);
  const Edit edits[] = {
      {"nothing edited", "/format", 1, {}, {}},
      {"address B",
       "/addresses/b/value",
       4242,
       {{2, 0x8010}, {3, 0x9233}},
       {"/addresses/b/value", "/addresses/b/enabled"}},
      {"address A",
       "/addresses/a/value",
       1234568,
       {{0, 0x92D6}, {1, 0x885A}},
       {"/addresses/a/value", "/addresses/a/enabled"}},
      {"baud rate", "/baud_rate", 512, {{8, 0x2FA3}}, {"/baud_rate", "/spf_word"}},
      {"antenna set", "/antenna_set", 1, {{8, 0x2FD3}}, {"/antenna_set", "/spf_word"}},
      {"polarity", "/polarity", "negative", {{8, 0xAF93}}, {"/polarity", "/spf_word"}},
      {"language",
       "/language",
       "spanish",
       spanish,
       {"/language", "/language_code", "/spf_word", "/messages/table", "/messages/matches",
        "/messages/differing_texts"}},
      {"date format", "/date_format", "mm-dd-yy", {{8, 0x2F9B}}, {"/date_format", "/spf_word"}},
      {"re-alert time", "/realert_s", 30, {{13, 0xC236}}, {"/realert_s", "/realert_count"}},
      {"frequency digits",
       "/frequency_digits",
       "150.0000",
       {{8, 0x2F97}, {10, 0x0150}, {11, 0x0000}, {13, 0xC04B}, {14, 0x3028}, {15, 0x8000}},
       {"/frequency_digits", "/frequency_mhz", "/n_counter", "/r_counter", "/band_flag", "/spf_word"}},
  };
  const std::string file = testing::TempDir() + "/km7704-foreign-" + std::to_string(::getpid()) + ".json";
  for (const Edit& e : edits) {
    CommandRun run;
    run.bench.pager().words() = foreign_pager();
    ASSERT_EQ(run.run({"show", "--json"}), 0) << run.err;
    const nlohmann::json before = nlohmann::json::parse(run.out);
    nlohmann::json edited = before;
    edited[nlohmann::json::json_pointer(e.pointer)] = e.value;
    std::ofstream(file) << edited.dump(2);
    ASSERT_EQ(run.run({"program", "--from-pager", "--settings", file}), 0) << e.name << ": " << run.err;
    expect_only(run.bench.pager().words(), e.changed, std::string("show, edit, program: ") + e.name);
    run.out.clear();
    ASSERT_EQ(run.run({"show", "--json"}), 0) << run.err;
    const nlohmann::json after = nlohmann::json::parse(run.out);
    std::vector<std::string> follow = e.follow;
    follow.emplace_back("/word_9");
    const nlohmann::json flat = before.flatten();
    for (const auto& [where, value] : flat.items()) {
      const bool follows = std::find(follow.begin(), follow.end(), where) != follow.end() ||
                           where.starts_with("/messages/differing_texts");
      if (!follows) {
        EXPECT_EQ(after.at(nlohmann::json::json_pointer(where)), value) << e.name << ", " << where;
      }
    }
    EXPECT_EQ(after.at(nlohmann::json::json_pointer(e.pointer)), e.value) << e.name;
  }
  std::filesystem::remove(file);
}

// verify --settings of the pager's own show --json passes on a pager whose
// addresses are above 2097151 and whose frequency digits are hex, and finds
// the one key edited.
TEST(ForeignPager, VerifyOfItsOwnShowJsonPasses) {
  Eeprom93C66::Words w = foreign_pager();
  w[2] = 0x7F00, w[3] = 0x3300;  // address B 8323123
  w[10] = 0xA9B1;                // frequency digits "9B1.1625"
  const std::string file = testing::TempDir() + "/km7704-verify-" + std::to_string(::getpid()) + ".json";
  CommandRun run;
  run.bench.pager().words() = w;
  ASSERT_EQ(run.run({"show", "--json"}), 0) << run.err;
  nlohmann::json shown = nlohmann::json::parse(run.out);
  ASSERT_EQ(shown["addresses"]["b"]["value"], 8323123);
  ASSERT_EQ(shown["frequency_digits"], "9B1.1625");
  std::ofstream(file) << shown.dump();
  EXPECT_EQ(run.run({"verify", "--settings", file}), 0) << run.err;
  EXPECT_EQ(run.err, "km7704: " + file + ": the pager holds these settings\n");
  shown["addresses"]["b"]["value"] = 8323124;
  std::ofstream(file) << shown.dump();
  run.err.clear();
  EXPECT_EQ(run.run({"verify", "--settings", file}), 2);
  EXPECT_NE(run.err.find("'addresses.b': 8323124 is not a pager address"), std::string::npos) << run.err;
  EXPECT_EQ(run.bench.pager().words(), w);
  std::filesystem::remove(file);
}

}  // namespace
