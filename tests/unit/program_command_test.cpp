// program on the virtual bench against the main screen: the settings it
// takes and refuses, --from-pager, --output and the words it writes.
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "adapters/pager_file.h"
#include "bench/eeprom_93c66.h"
#include "bench/virtual_bench.h"
#include "link/transfer.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/command_fixture.h"
#include "tests/unit/file_size_limit.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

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
       "above 190 to below 900 MHz, and above 900 MHz (--any-frequency writes it all the same)"},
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
  EXPECT_EQ(forced.run({"program", "--frequency", "071.7999", "--any-frequency"}), 0) << forced.err;
  EXPECT_EQ(forced.bench.pager().words()[14], 0xBF0F);  // N = 4031, bytes exchanged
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
    EXPECT_EQ(again.err, "km7704: " + image + ": exists; --force replaces it\n");
  }
}

// An image that does not fit (a full disk; here the file size limit) names
// the file, which is not made, and leaves no temporary in the folder.
TEST_F(CommandsTest, ProgramOutputThatDoesNotFitNamesTheFile) {
  const std::string image = path("image.bin");
  for (const rlim_t room : {0, 300}) {
    SCOPED_TRACE(std::to_string(room) + " bytes of room");
    CommandRun run;
    int status = 0;
    {
      const FileSizeLimit full(room);
      status = run.run({"program", "--output", image});
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run.err, "km7704: cannot write the image " + image + ": File too large; " + image + " was not written\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir));  // neither the image nor a temporary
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
  ASSERT_FALSE(platform::save_pager_file(path("held.bin"), held));
  CommandRun same;
  same.bench.pager().words() = held;
  ASSERT_EQ(same.run({"restore", path("held.bin")}), 0);
  EXPECT_EQ(words_sent, 0);
  CommandRun all;
  all.bench.pager().words() = held;
  ASSERT_EQ(all.run({"restore", "--all-words", path("held.bin")}), 0);
  EXPECT_EQ(words_sent, 256);
}

}  // namespace
