// The shell commands on the virtual bench: dump and restore, show, and
// program against the main screen.
#include "cli/commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench/pager_file.h"
#include "bench/virtual_bench.h"
#include "cli/options.h"
#include "link/transfer.h"
#include "record/image_layout.h"
#include "record/message_tables.h"
#include "record/read_write.h"
#include "record/working_record.h"
#include "tests/bench_run.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("km7704-commands-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const char* name) { return (dir / name).string(); }
  Eeprom93C66::Words file_words(const std::string& p) {
    Eeprom93C66::Words w{};
    EXPECT_EQ(bench::load_pager_file(p, w).outcome, bench::PagerLoad::kLoaded);
    return w;
  }
  std::filesystem::path dir;
};

Eeprom93C66::Words random_words(unsigned seed) {
  std::mt19937 random(seed);
  Eeprom93C66::Words w{};
  for (auto& x : w) x = static_cast<std::uint16_t>(random());
  return w;
}

TEST_F(CommandsTest, DumpAndRestoreCarryAll256Words) {
  const auto words = random_words(1);
  CommandRun source;
  source.bench.pager().words() = words;
  ASSERT_EQ(source.run({"dump", path("backup.bin")}), 0) << source.err;
  EXPECT_EQ(file_words(path("backup.bin")), words);
  std::ifstream raw(path("backup.bin"), std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(raw), {}};
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(bytes[2 * 255], words[255] >> 8);  // word n high byte first at byte 2n

  CommandRun target;  // an erased pager
  ASSERT_EQ(target.run({"restore", path("backup.bin")}), 0) << target.err;
  EXPECT_EQ(target.bench.pager().words(), words);
  EXPECT_FALSE(target.bench.pager().write_enabled());
  EXPECT_EQ(target.out, "");  // standard output carries only data
  EXPECT_EQ(target.err, "km7704: " + path("backup.bin") +
                            ": 256 of 256 words written (the others held them already), all verified\n");
}

TEST_F(CommandsTest, DumpKeepsAnExistingFileUnlessForcedAndWritesNothingFromABadRead) {
  std::ofstream(path("old.bin")) << "precious";
  CommandRun run;
  EXPECT_EQ(run.run({"dump", path("old.bin")}), 2);
  EXPECT_EQ(run.err, "km7704: " + path("old.bin") + ": exists; --force replaces it\n");
  EXPECT_EQ(std::filesystem::file_size(path("old.bin")), 8u);
  EXPECT_TRUE(run.accesses.lines.empty());  // refused before the pager was touched
  EXPECT_EQ(run.run({"dump", "--force", path("old.bin")}), 0) << run.err;
  EXPECT_EQ(std::filesystem::file_size(path("old.bin")), 512u);

  CommandRun pulled;
  pulled.bench.pager().words() = random_words(2);
  pulled.bench.pager().faults().pulled_out_after = 200;
  EXPECT_EQ(pulled.run({"dump", path("new.bin")}), 1);
  EXPECT_NE(pulled.err.find("did not read the same twice"), std::string::npos) << pulled.err;
  EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left
}

TEST_F(CommandsTest, RestoreOntoAFaultyPagerNamesEveryWordThatDiffers) {
  Eeprom93C66::Words words{};
  words.fill(0xFFFF);
  words[3] = 0x1234;
  words[200] = 0x0000;
  ASSERT_FALSE(bench::save_pager_file(path("image.bin"), words));
  CommandRun run;
  run.bench.pager().faults().write_protected = true;
  EXPECT_EQ(run.run({"restore", path("image.bin")}), 1);
  EXPECT_EQ(run.err,
            "km7704: word 3: wrote 0x1234, reads 0xFFFF\n"
            "km7704: word 200: wrote 0x0000, reads 0xFFFF\n"
            "km7704: 2 words read back differently\n");

  CommandRun gone;
  gone.bench.pager().faults().pulled_out_after = 250;
  EXPECT_EQ(gone.run({"restore", path("image.bin")}), 1);
  EXPECT_NE(gone.err.find("word 3: wrote 0x1234, reads 0xFFFF"), std::string::npos) << gone.err;

  CommandRun missing;
  EXPECT_EQ(missing.run({"restore", path("none.bin")}), 2);
  EXPECT_EQ(missing.err, "km7704: " + path("none.bin") + ": no such file\n");
}

// The image the program writes for a record set up by `setup`.
Eeprom93C66::Words image_of(const std::function<void()>& setup) {
  reset_working_record();
  setup();
  build_image();
  Eeprom93C66::Words w{};
  w.fill(0xFFFF);
  for (int n = 0; n < 198; ++n) w[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(eeprom[n]);
  return w;
}

TEST_F(CommandsTest, ShowJsonOfTheDefaultImage) {
  ASSERT_FALSE(bench::save_pager_file(path("default.bin"), image_of([] {})));
  CommandRun run;
  ASSERT_EQ(run.run({"show", "--json", path("default.bin")}), 0) << run.err;
  EXPECT_TRUE(run.accesses.lines.empty());  // a file needs no pager
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["format"], 1);
  EXPECT_EQ(j["source"], "file");
  EXPECT_EQ(j["addresses"]["a"], (nlohmann::json{{"value", 0}, {"enabled", false}, {"valid", true}}));
  // The settings as numbers and in the words that program takes.
  EXPECT_EQ(j["baud_rate"], 1200);
  EXPECT_EQ(j["antenna_set"], 0);
  EXPECT_EQ(j["polarity"], "positive");
  EXPECT_EQ(j["language"], "english");
  EXPECT_EQ(j["language_code"], 0);
  EXPECT_EQ(j["date_format"], "mm-dd-yy");
  EXPECT_EQ(j["realert_s"], 0);
  EXPECT_EQ(j["frequency_mhz"], 931.1625);
  EXPECT_EQ(j["frequency_digits"], "931.1625");
  EXPECT_EQ(j["n_counter"], 72781);
  EXPECT_EQ(j["r_counter"], 640);
  EXPECT_EQ(j["band_flag"], false);
  EXPECT_EQ(j["spf_word"], 0x00B8);
  EXPECT_EQ(j["realert_count"], 0);
  EXPECT_EQ(j["lcd"], (nlohmann::json{{"control_register", 0x4872}, {"control_adc", 0xE180}}));
  EXPECT_EQ(j["marker_present"], true);
  EXPECT_EQ(j["messages"],
            (nlohmann::json{{"table", "English"}, {"matches", true}, {"differing_texts", nlohmann::json::array()}}));
  EXPECT_FALSE(j.contains("password"));  // the password word is a secret
  EXPECT_EQ(run.out.find("2A3C"), std::string::npos);
}

struct ShowCase {
  const char* name;
  std::function<void(Eeprom93C66::Words&)> image;
  const char* pointer;  // a JSON pointer
  nlohmann::json expected;
};

TEST_F(CommandsTest, ShowJsonOfEachLanguageReAlertAndAMissingMarker) {
  auto language = [](std::uint8_t l) {
    return [l](Eeprom93C66::Words& w) { w = image_of([l] { eepary[8] = 0x00B8 | (l << 12u), code.language = l; }); };
  };
  const std::vector<ShowCase> cases = {
      {"cyrillic", language(1), "/language", "cyrillic"},
      {"cyrillic texts", language(1), "/messages/matches", true},
      {"linguist", language(2), "/language", "linguist"},
      {"spanish", language(3), "/messages/table", "Spanish"},
      {"portuguese", language(4), "/language_code", 4},
      {"language 6 has no name", language(6), "/language", nullptr},
      {"language 6",
       language(6),
       "/messages",
       {{"table", nullptr}, {"matches", false}, {"differing_texts", nlohmann::json::array()}}},
      {"english texts on a Spanish pager",
       [](Eeprom93C66::Words& w) { w = image_of([] {}), w[8] = 0x30B8; },
       "/messages/differing_texts",
       {7, 11}},
      {"re-alert 30 s", [](Eeprom93C66::Words& w) { w = image_of([] { eepary[8] |= 2, ReAlert_Count = 54; }); },
       "/realert_s", 30},
      {"re-alert 60 s", [](Eeprom93C66::Words& w) { w = image_of([] { eepary[8] |= 2, ReAlert_Count = 104; }); },
       "/realert_count", 104},
      {"re-alert bit off", [](Eeprom93C66::Words& w) { w = image_of([] { ReAlert_Count = 54; }); }, "/realert_s", 0},
      {"missing marker", [](Eeprom93C66::Words& w) { w = image_of([] {}), w[12] = 0xFFFF; }, "/marker_present", false},
      {"erased pager", [](Eeprom93C66::Words& w) { w.fill(0xFFFF); }, "/frequency_digits", "FFF.FFFF"},
      {"erased pager's frequency", [](Eeprom93C66::Words& w) { w.fill(0xFFFF); }, "/frequency_mhz", nullptr},
      {"baud bits 00 have no name", [](Eeprom93C66::Words& w) { w = image_of([] {}), w[8] = 0x0088; }, "/baud_rate",
       nullptr},
      {"150 MHz",
       [](Eeprom93C66::Words& w) {
         w = image_of([] { Frequncy = 150000.0f, N_Counter = 10288, R_Counter = 128, eepary[8] |= 4; }), w[10] = 0x150,
         w[11] = 0;
       },
       "/r_counter", 128},
  };
  for (const ShowCase& c : cases) {
    Eeprom93C66::Words w{};
    c.image(w);
    ASSERT_FALSE(bench::save_pager_file(path("image.bin"), w));
    CommandRun run;
    ASSERT_EQ(run.run({"show", path("image.bin"), "--json"}), 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out).at(nlohmann::json::json_pointer(c.pointer)), c.expected) << c.name;
  }
}

TEST_F(CommandsTest, ShowReadsThePagerWhenNoFileIsGiven) {
  CommandRun run;
  run.bench.pager().words() = image_of([] { code.addressC = 2097151; });
  ASSERT_EQ(run.run({"show"}), 0) << run.err;
  EXPECT_NE(run.out.find("Address C             2097151 (enabled)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Message area          matches the English texts\n"), std::string::npos) << run.out;
}

struct SameAsScreen {
  const char* name;
  std::vector<int> keys;  // on the screen, ending with F1
  std::vector<std::string> args;
  bool from_pager;
};

TEST_F(CommandsTest, ProgramWritesTheSamePagerAsTheScreen) {
  const std::vector<SameAsScreen> cases = {
      {"defaults", keys({ext(kF1), {kAck}}), {"program"}, false},
      {"every field",
       keys({{1},          typed("1234567"),
             {2},          typed("8"),
             {13},         {3},
             ext(kF6),     {4},
             typed("255"), {13},
             {5},          {' ', ' '},
             {6},          {' '},
             {7},          {' '},
             {8},          {' ', ' ', ' '},
             {9},          {' '},
             {10},         {' ', ' '},
             {11},         typed("150.0000"),
             {13},         ext(kF1),
             {kAck}}),
       {"program", "--address-a",   "1234567",  "--address-b", "8",  "--address-c", "2097151",  "--address-d",
        "255",     "--baud",        "512",      "--antenna",   "1",  "--polarity",  "negative", "--language",
        "spanish", "--date-format", "DD-MM-YY", "--realert",   "60", "--frequency", "150.0000"},
       false},
      {"450 MHz, Cyrillic, 30 s",
       keys({{5}, {' '}, {8}, {' '}, {10}, {' '}, {11}, typed("450.1250"), {13}, ext(kF1), {kAck}}),
       {"program", "--frequency", "450.1250", "--realert", "30", "--language", "cyrillic", "--baud", "2400"},
       false},
      {"from the pager",
       keys({ext(kF4), {kAck}, {2}, typed("4242"), {13}, {7}, {' '}, ext(kF1), {kAck}}),
       {"program", "--from-pager", "--address-b", "4242", "--polarity", "negative"},
       true},
      {"from the pager, a new frequency",
       keys({ext(kF4), {kAck}, {11}, typed("145.5000"), {13}, ext(kF1), {kAck}}),
       {"program", "--from-pager", "--frequency", "145.5000"},
       true},
  };
  // A pager programmed elsewhere, with texts of its own in words 179 to 197.
  Eeprom93C66::Words written = image_of([] {
    code.addressA = 777;
    eepary[8] = 0x40FA;
    code.language = 4;
    valuex[0][0] = 4;
    N_Counter = 33000;
    R_Counter = 384;
    Frequncy = 433000.0f;
  });
  for (int n = 179; n < 198; ++n) written[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(0x1000 + n);

  for (const SameAsScreen& c : cases) {
    BenchRun screen;
    if (c.from_pager) screen.bench.pager().words() = written;
    screen.run(c.keys);
    ASSERT_EQ(
        screen.keyboard.screens_at_reads()[screen.keyboard.screens_at_reads().size() - 2].row_text(20).substr(0, 13),
        "    Write OK!")
        << c.name;
    CommandRun command;
    if (c.from_pager) command.bench.pager().words() = written;
    ASSERT_EQ(command.run(c.args), 0) << c.name << ": " << command.err;
    for (int n = 0; n < 256; ++n)
      ASSERT_EQ(command.bench.pager().words()[static_cast<std::size_t>(n)],
                screen.bench.pager().words()[static_cast<std::size_t>(n)])
          << c.name << ", word " << n;
  }
}

TEST_F(CommandsTest, ARejectedValueWritesNothing) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"program", "--address-a", "5"}, "--address-a: 5 is not a pager address: 0 (not used) or 8 to 2097151"},
      {{"program", "--address-d", "2097152"},
       "--address-d: 2097152 is not a pager address: 0 (not used) or 8 to 2097151"},
      {{"program", "--address-b", "12345678"}, "--address-b: up to seven digits, as on the screen"},
      {{"program", "--address-c", "-8"}, "--address-c: up to seven digits, as on the screen"},
      {{"program", "--frequency", "93.11625"}, "--frequency: Type the frequency as 3 digits, the point and 4 digits"},
      {{"program", "--frequency", "071.7999"},
       "--frequency: 071.7999 MHz is out of the synthesizer's reach: its bands are above 135 to below 190 MHz, "
       "above 190 to below 900 MHz, and above 900 MHz (--force writes it all the same)"},
      {{"program", "--frequency", "150.0000", "--address-a", "3"},
       "--address-a: 3 is not a pager address: 0 (not used) or 8 to 2097151"},
      {{"program", "--baud", "300"}, "--baud: '300' is not one of 512|1200|2400"},
      {{"program", "--language", "klingon"},
       "--language: 'klingon' is not one of english|cyrillic|linguist|spanish|portuguese"},
      {{"program", "--realert", "45"}, "--realert: '45' is not one of 0|30|60"},
  };
  for (const auto& [args, message] : cases) {
    CommandRun run;
    EXPECT_EQ(run.run(args), 2) << message;
    EXPECT_EQ(run.err, "km7704: " + message + "\n");
    EXPECT_TRUE(run.accesses.lines.empty()) << message;  // not even the adapter was looked for
  }
  CommandRun forced;
  EXPECT_EQ(forced.run({"program", "--frequency", "071.7999", "--force"}), 0) << forced.err;
  EXPECT_EQ(forced.bench.pager().words()[14], 0xBF0F);  // N = 4031, bytes exchanged
}

TEST_F(CommandsTest, AFailedTransferIsStatus1WithTheReason) {
  CommandRun slow;  // a pager that never finishes its write cycle
  slow.bench.pager().faults().never_ready = true;
  EXPECT_EQ(slow.run({"program"}), 1);
  EXPECT_EQ(slow.err, "km7704: the write failed: the pager did not take every word or reads back differently\n");
  CommandRun erased;  // a pager that answers but holds no image
  EXPECT_EQ(erased.run({"program", "--from-pager"}), 1);
  EXPECT_EQ(erased.err, "km7704: the pager did not read: its marker word is missing or two reads differ\n");
  bench::BenchConfig no_adapter;
  no_adapter.ports[0].adapter = false;
  CommandRun none(no_adapter);
  EXPECT_EQ(none.run({"show"}), 1);
  EXPECT_EQ(none.err, "km7704: no adapter answers on the parallel ports at 0x378, 0x278 and 0x3BC\n");
}

// An adapter without a pager: DO stays high where a chip drives the dummy
// bit low. Every command that reads or writes a pager refuses it, writes
// nothing and leaves no file.
TEST_F(CommandsTest, AnAbsentPagerIsRefusedAndNothingIsWritten) {
  const auto words = random_words(7);
  ASSERT_FALSE(bench::save_pager_file(path("image.bin"), words));
  const std::vector<std::vector<std::string>> commands = {
      {"dump", path("new.bin")},      {"show"},    {"show", "--json"},
      {"restore", path("image.bin")}, {"program"}, {"program", "--from-pager"},
  };
  for (const auto& args : commands) {
    bench::BenchConfig no_pager;
    no_pager.pager = false;
    CommandRun run(no_pager);
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_EQ(run.run(args), 1);
    EXPECT_EQ(run.err, "km7704: no pager in the adapter, or it is not seated\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
    // The command stopped after the presence READ: a whole transfer takes
    // tens of thousands of port accesses, detection and the probe a few hundred.
    EXPECT_LT(run.accesses.lines.size(), 500u);
  }
}

// Ctrl+C at each phase of a command: before the write phase nothing is
// written; during the write, the write and its verify finish and the command
// says so with 128 + 2, never its success line; a second one stops the write
// at a word boundary after EWDS, saying what was written.
TEST_F(CommandsTest, AStopRequestEndsACommandBetweenPhasesAndNeverAsSuccess) {
  CommandRun writer;  // a pager as this program writes it, so that it reads back
  ASSERT_EQ(writer.run({"program", "--address-a", "77"}), 0);
  const auto before = writer.bench.pager().words();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::size_t> sigint_after;
    std::string err;  // the start of the message
    bool pager_changed;
  };
  const std::vector<Case> cases = {
      {"program, during the read from the pager",
       {"program", "--from-pager", "--address-a", "99"},
       {20'000},
       "km7704: stopped by SIGINT; nothing was written to the pager",
       false},
      {"program, before the write",
       {"program"},
       {100},
       "km7704: stopped by SIGINT; nothing was written to the pager",
       false},
      {"program, during the write",
       {"program"},
       {50'000},
       "km7704: pager written and verified, then stopped by SIGINT",
       true},
      {"program, twice during the write",
       {"program"},
       {50'000, 60'000},
       "km7704: stopped by SIGINT during the write, after sending EWDS, before word ",
       true},
      {"restore, before the write",
       {"restore", path("image.bin")},
       {100},
       "km7704: stopped by SIGINT; nothing was written to the pager",
       false},
      {"restore, during the write",
       {"restore", path("image.bin")},
       {50'000},
       "km7704: " + path("image.bin") + ": 256 words written and verified, then stopped by SIGINT",
       true},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(bench::save_pager_file(path("image.bin"), random_words(4)));
    CommandRun run;
    run.bench.pager().words() = before;
    run.accesses.sigint_after = c.sigint_after;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.run(c.args), 130);
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    EXPECT_EQ(run.out, "");  // never the success line
    EXPECT_EQ(run.bench.pager().words() != before, c.pager_changed);
    EXPECT_FALSE(run.bench.pager().write_enabled());  // EWDS was sent
  }
}

TEST_F(CommandsTest, VerifyComparesWithoutWritingAndListsTenDifferencesThenACount) {
  const auto words = random_words(8);
  ASSERT_FALSE(bench::save_pager_file(path("same.bin"), words));
  CommandRun same;
  same.bench.pager().words() = words;
  EXPECT_EQ(same.run({"verify", path("same.bin")}), 0) << same.err;
  EXPECT_EQ(same.err, "km7704: " + path("same.bin") + ": the pager holds the same 256 words\n");

  auto one = words;
  one[100] ^= 0x0400;
  CommandRun one_word;
  one_word.bench.pager().words() = one;
  EXPECT_EQ(one_word.run({"verify", path("same.bin")}), 1);
  EXPECT_EQ(
      one_word.err, "km7704: word 100: " + path("same.bin") + " holds " +
                        [&] {
                          char s[8];
                          std::snprintf(s, sizeof s, "0x%04X", words[100]);
                          return std::string(s);
                        }() +
                        ", the pager " +
                        [&] {
                          char s[8];
                          std::snprintf(s, sizeof s, "0x%04X", one[100]);
                          return std::string(s);
                        }() +
                        "\nkm7704: the pager differs from " + path("same.bin") + " in 1 words\n");
  EXPECT_EQ(one_word.bench.pager().words(), one);  // nothing written

  auto many = words;
  for (int n = 0; n < 12; ++n) many[static_cast<std::size_t>(n)] ^= 1;
  CommandRun twelve;
  twelve.bench.pager().words() = many;
  EXPECT_EQ(twelve.run({"verify", path("same.bin")}), 1);
  EXPECT_NE(twelve.err.find("word 9:"), std::string::npos);
  EXPECT_EQ(twelve.err.find("word 10:"), std::string::npos);
  EXPECT_NE(twelve.err.find("km7704: and 2 more words differ\n"), std::string::npos);
}

// program --output is a dry run: the image F1 would send, in the pager-file
// format, and no port touched.
TEST_F(CommandsTest, ProgramOutputWritesTheImageF1WouldSendAndTouchesNoPort) {
  const std::vector<std::vector<std::string>> settings = {
      {}, {"--address-a", "1234567", "--frequency", "150.1250", "--language", "spanish", "--realert", "30"}};
  for (const auto& s : settings) {
    CommandRun screen_like;  // the pager that program writes
    std::vector<std::string> args = {"program"};
    args.insert(args.end(), s.begin(), s.end());
    ASSERT_EQ(screen_like.run(args), 0) << screen_like.err;
    const std::string image = path(s.empty() ? "default.bin" : "set.bin");
    CommandRun dry;
    args.push_back("--output");
    args.push_back(image);
    ASSERT_EQ(dry.run(args), 0) << dry.err;
    EXPECT_TRUE(dry.accesses.lines.empty());  // no port was touched
    const auto words = file_words(image);
    for (int n = 0; n < 198; ++n)
      EXPECT_EQ(words[static_cast<std::size_t>(n)], screen_like.bench.pager().words()[static_cast<std::size_t>(n)])
          << n;
    EXPECT_EQ(words[255], 0xFFFF);
    CommandRun again;
    EXPECT_EQ(again.run(args), 2);  // an existing file is kept
    EXPECT_EQ(again.err, "km7704: " + image + ": exists; choose a new file for the image\n");
  }
}

// Re-programming writes only the words that differ from what the pager
// holds, and verifies all of them; --all-words writes every word.
TEST_F(CommandsTest, OnlyTheWordsThatDifferAreWrittenUnlessAllWords) {
  CommandRun first;
  ASSERT_EQ(first.run({"program", "--address-a", "1234"}), 0);
  const auto held = first.bench.pager().words();
  struct Case {
    std::vector<std::string> args;
    int written;
  };
  const std::vector<Case> cases = {
      // Address B's two words, and word 9, which becomes the SPF word as read
      // (0xAAAA until a pager was read).
      {{"program", "--from-pager", "--address-b", "4321"}, 3},
      {{"program", "--from-pager"}, 1},
      {{"program", "--from-pager", "--address-b", "4321", "--all-words"}, 198},
  };
  CommandRun full;  // the same settings written whole, for comparison
  full.bench.pager().words() = held;
  ASSERT_EQ(full.run({"program", "--from-pager", "--address-b", "4321", "--all-words"}), 0);
  for (const Case& c : cases) {
    CommandRun run;
    run.bench.pager().words() = held;
    SCOPED_TRACE(c.args.size());
    ASSERT_EQ(run.run(c.args), 0) << run.err;
    EXPECT_EQ(words_sent, c.written);
    auto unchanged = held;
    unchanged[9] = held[8];
    EXPECT_EQ(run.bench.pager().words(), c.args.size() == 2 ? unchanged : full.bench.pager().words());
  }
  ASSERT_FALSE(bench::save_pager_file(path("held.bin"), held));
  CommandRun same;
  same.bench.pager().words() = held;
  ASSERT_EQ(same.run({"restore", path("held.bin")}), 0);
  EXPECT_EQ(words_sent, 0);
  CommandRun all;
  all.bench.pager().words() = held;
  ASSERT_EQ(all.run({"restore", "--all-words", path("held.bin")}), 0);
  EXPECT_EQ(words_sent, 256);
}

// A batch on the bench, the pager swapped for a new one between pagers: a
// row for each pager, consecutive addresses, and every pager holds its
// address; a pager that fails is logged so, and its address goes to the next.
TEST_F(CommandsTest, ABatchProgramsPagerAfterPagerWithConsecutiveAddresses) {
  bench::BenchConfig swaps;
  swaps.pager_in_ns = 1'500'000'000;
  swaps.pager_out_ns = 500'000'000;
  swaps.write_cycle_ns = 10'000;
  CommandRun run(swaps);
  run.bench.pager().faults().never_ready = true;  // the first pager does not take its words
  ASSERT_EQ(run.run({"program", "--batch", "10", "--step", "3", "--address-a", "1000", "--address-c", "0", "--log",
                     path("batch.csv"), "--language", "spanish"}),
            1)
      << run.err;
  std::ifstream log(path("batch.csv"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(log, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(
      rows[0],
      "time,result,address_a,address_b,address_c,address_d,frequency,before_a,before_b,before_c,before_d,language");
  EXPECT_NE(rows[1].find(",failed,1000,0,0,0,931.1625,,,,,spanish"), std::string::npos) << rows[1];
  for (int k = 2; k <= 10; ++k) {  // C steps from 0 past the refused 3: 8, 11, ...
    const std::string want =
        ",ok," + std::to_string(1000 + 3 * (k - 2)) + ",0," + std::to_string(k == 2 ? 0 : 8 + 3 * (k - 3)) + ",0,";
    EXPECT_NE(rows[k].find(want), std::string::npos) << rows[k];
  }
  auto pagers = run.bench.pagers_taken_out();
  pagers.push_back(run.bench.pager().words());  // the last one, out but not yet swapped
  ASSERT_EQ(pagers.size(), 10u);
  for (int k = 1; k < 10; ++k)
    EXPECT_EQ(decode_address(pagers[static_cast<std::size_t>(k)][0], pagers[static_cast<std::size_t>(k)][1]),
              1000u + 3 * static_cast<unsigned>(k - 1))
        << k;
  EXPECT_NE(run.err.find("km7704: put pager 3 of 10 in\n"), std::string::npos);
  EXPECT_NE(run.err.find("km7704: batch: 9 programmed, 1 failed\n"), std::string::npos) << run.err;

  CommandRun more(swaps);  // a second batch appends to the log
  ASSERT_EQ(more.run({"program", "--batch", "1", "--address-a", "8", "--log", path("batch.csv")}), 0) << more.err;
  std::ifstream again(path("batch.csv"));
  int lines = 0;
  for (std::string line; std::getline(again, line);) ++lines;
  EXPECT_EQ(lines, 12);
}

TEST_F(CommandsTest, VerifySettingsComparesTheDecodedSettings) {
  CommandRun writer;
  ASSERT_EQ(writer.run({"program", "--address-a", "1234", "--language", "cyrillic", "--frequency", "150.1250"}), 0);
  std::ofstream(path("good.json")) << R"({"addresses": {"a": 1234}, "language": "cyrillic", "frequency_mhz": 150.125})";
  std::ofstream(path("bad.json")) << R"({"addresses": {"a": 1235}, "language": "cyrillic", "baud_rate": 512})";
  CommandRun good;
  good.bench.pager().words() = writer.bench.pager().words();
  EXPECT_EQ(good.run({"verify", "--settings", path("good.json")}), 0) << good.err;
  CommandRun bad;
  bad.bench.pager().words() = writer.bench.pager().words();
  EXPECT_EQ(bad.run({"verify", "--settings", path("bad.json")}), 1);
  EXPECT_EQ(bad.err,
            "km7704: address a: the settings say 1235, the pager holds 1234\n"
            "km7704: baud_rate: the settings say 512, the pager holds 1200\n"
            "km7704: the pager differs from " +
                path("bad.json") + " in 2 settings\n");
  EXPECT_EQ(bad.bench.pager().words(), writer.bench.pager().words());  // nothing written
}

TEST_F(CommandsTest, AStoppedDumpKeepsTheOldFile) {
  ASSERT_FALSE(bench::save_pager_file(path("old.bin"), random_words(5)));
  CommandRun run;
  run.bench.pager().words() = random_words(6);
  run.accesses.sigint_after = {30'000};  // during the first of the two reads
  EXPECT_EQ(run.run({"dump", path("old.bin"), "--force"}), 130);
  EXPECT_EQ(run.err, "km7704: stopped by SIGINT; " + path("old.bin") + " is as it was\n");
  EXPECT_EQ(file_words(path("old.bin")), random_words(5));
}

}  // namespace
