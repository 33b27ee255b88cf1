// The backup commands on the virtual bench: dump, restore and verify, and
// verify --settings.
#include "cli/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "adapters/pager_file.h"
#include "bench/eeprom_93c66.h"
#include "bench/virtual_bench.h"
#include "cli/options.h"
#include "cli/overrides.h"
#include "link/failed_transfer.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/command_fixture.h"
#include "tests/unit/file_size_limit.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

// A dump reads the chip with one sequential READ a pass, checked by single
// READs of its first words and of the words it ends with, and the lines'
// levels kept: the whole command, detection included, in at most 40,000
// port accesses on the parallel port, hardly any of them reads of the data
// register, and every READ (a CS rise with the opcode 1 0) a short one but
// one a pass.
TEST_F(CommandsTest, ADumpReadsOneSequentialReadAPassWithTheLinesKept) {
  const auto words = random_words(8);
  CommandRun run;
  run.bench.pager().words() = words;
  run.bench.record_data_writes(true);
  ASSERT_EQ(run.run({"dump", path("dump.bin")}), 0) << run.err;
  EXPECT_EQ(file_words(path("dump.bin")), words);
  EXPECT_LE(run.accesses.lines.size(), 40'000u);
  std::size_t data_reads = 0;
  for (const std::string& l : run.accesses.lines) data_reads += l.rfind("R 378 ", 0) == 0;
  EXPECT_LT(data_reads, 100u);
  // The SK pulses of each instruction, from its CS rise.
  std::vector<int> pulses;
  for (const bench::DataWrite& w : run.bench.data_writes()) {
    if (w.port != 0x378) continue;
    if (!(w.before & 0x04) && (w.after & 0x04)) pulses.push_back(0);
    if ((w.after & 0x04) && !(w.before & 0x08) && (w.after & 0x08) && !pulses.empty()) ++pulses.back();
  }
  int long_reads = 0;
  for (const int n : pulses) long_reads += n == 11 + 256 * 16;
  EXPECT_EQ(long_reads, 2);
}

// A chip whose sequential read stops short leaves DO high from there: the
// stream ends in 0xFFFF words, as an erased part of the chip does. Wherever
// it stops (in data, in an erased run within the image, in the erased words
// after it), dump, verify and restore see the pager as it is, never the
// stream's 0xFFFF for words that hold something else.
TEST_F(CommandsTest, ASequentialReadThatStopsShortIsNeverTakenForThePager) {
  auto gap = random_words(11);  // erased runs within the words and at their end
  for (int n = 100; n < 150; ++n) gap[static_cast<std::size_t>(n)] = 0xFFFF;
  for (int n = 201; n < 256; ++n) gap[static_cast<std::size_t>(n)] = 0xFFFF;
  auto written = random_words(12);  // words 198-255 erased, as after F1 on a new chip
  for (int n = 198; n < 256; ++n) written[static_cast<std::size_t>(n)] = 0xFFFF;
  Eeprom93C66::Words erased{};
  erased.fill(0xFFFF);
  auto head_erased = random_words(13);  // words 1-3, which check a stream, erased
  for (int n = 1; n < 4; ++n) head_erased[static_cast<std::size_t>(n)] = 0xFFFF;
  struct Case {
    const char* pager_name;
    const Eeprom93C66::Words& pager;
    int stops_after;
  };
  const Case cases[] = {{"gap", gap, 1},
                        {"gap", gap, 50},
                        {"gap", gap, 110},
                        {"gap", gap, 120},
                        {"gap", gap, 149},
                        {"gap", gap, 210},
                        {"written", written, 4},
                        {"written", written, 199},
                        {"written", written, 230},
                        {"erased", erased, 1},
                        {"erased", erased, 100},
                        {"head erased", head_erased, 1},
                        {"head erased", head_erased, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pager_name) + ", stops after " + std::to_string(c.stops_after));
    CommandRun dump;
    dump.bench.pager().words() = c.pager;
    dump.bench.pager().faults().stops_going_on_after = c.stops_after;
    ASSERT_EQ(dump.run({"dump", path("dump.bin")}), 0) << dump.err;
    EXPECT_EQ(file_words(path("dump.bin")), c.pager);
    std::filesystem::remove(path("dump.bin"));

    ASSERT_FALSE(platform::save_pager_file(path("same.bin"), c.pager));
    CommandRun verify;
    verify.bench.pager().words() = c.pager;
    verify.bench.pager().faults().stops_going_on_after = c.stops_after;
    EXPECT_EQ(verify.run({"verify", path("same.bin")}), 0) << verify.err;

    // An image that differs from the pager only where a stopped stream
    // reads 0xFFFF: each of those words is written.
    auto image = c.pager;
    for (int n = std::max(c.stops_after, 4); n < 256; ++n)
      if (image[static_cast<std::size_t>(n)] != 0xFFFF) image[static_cast<std::size_t>(n)] = 0xFFFF;
    ASSERT_FALSE(platform::save_pager_file(path("image.bin"), image));
    CommandRun restore;
    restore.bench.pager().words() = c.pager;
    restore.bench.pager().faults().stops_going_on_after = c.stops_after;
    EXPECT_EQ(restore.run({"restore", path("image.bin")}), 0) << restore.err;
    EXPECT_EQ(restore.bench.pager().words(), image);
  }
}

// With the lines' levels kept, a step that would move nothing is left out,
// but for the password word's: a restore makes as many accesses, and takes
// as long, whatever the password's bits are.
TEST_F(CommandsTest, ARestoresAccessesSayNothingOfThePassword) {
  std::vector<std::size_t> accesses;
  std::vector<std::uint64_t> took;
  for (const std::uint16_t password : {0x0000, 0x0100, 0x5555, 0xFFFF, 0x8001}) {
    auto image = random_words(9);
    image[16] = password;
    ASSERT_FALSE(platform::save_pager_file(path("image.bin"), image));
    CommandRun run;
    run.bench.pager().words() = random_words(10);
    const std::uint64_t start = run.bench.now_ns();
    ASSERT_EQ(run.run({"restore", path("image.bin")}), 0) << run.err;
    EXPECT_EQ(run.bench.pager().words()[16], password);
    accesses.push_back(run.accesses.lines.size());
    took.push_back(run.bench.now_ns() - start);
  }
  for (std::size_t n = 1; n < accesses.size(); ++n) {
    EXPECT_EQ(accesses[n], accesses[0]) << n;
    EXPECT_EQ(took[n], took[0]) << n;
  }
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
  EXPECT_EQ(target.err, "km7704: " + path("backup.bin") + ": 256 of 256 words written, all verified\n");
}

// What restore says it wrote: the words the pager held already are named
// only where some were left out, and every word written leaves none out.
TEST_F(CommandsTest, RestoreSaysWhichWordsThePagerHeldAlready) {
  const auto words = random_words(3);
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), words));
  auto three_differ = words;
  for (const std::size_t n : {std::size_t{1}, std::size_t{40}, std::size_t{200}})
    three_differ[n] = static_cast<std::uint16_t>(~words[n]);
  struct Case {
    std::vector<std::string> args;
    const bench::Eeprom93C66::Words* held;  // nullptr: an erased pager
    std::string written;
  };
  const Case cases[] = {
      {{"restore", path("image.bin")}, nullptr, "256 of 256 words written"},
      {{"restore", "--all-words", path("image.bin")}, &words, "256 of 256 words written"},
      {{"restore", "--all-words", path("image.bin")}, &three_differ, "256 of 256 words written"},
      {{"restore", path("image.bin")}, &three_differ, "3 of 256 words written (the others held them already)"},
      {{"restore", path("image.bin")}, &words, "0 of 256 words written (the pager held them all already)"},
  };
  for (const Case& c : cases) {
    CommandRun run;
    if (c.held) run.bench.pager().words() = *c.held;
    ASSERT_EQ(run.run(c.args), 0) << run.err;
    EXPECT_EQ(run.bench.pager().words(), words);
    EXPECT_EQ(run.err, "km7704: " + path("image.bin") + ": " + c.written + ", all verified\n") << c.args.size();
  }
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
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), words));
  CommandRun run;
  run.bench.pager().faults().write_protected = true;
  EXPECT_EQ(run.run({"restore", path("image.bin")}), 1);
  EXPECT_EQ(run.err,
            "km7704: word 3: wrote 0x1234, reads 0xFFFF\n"
            "km7704: word 200: wrote 0x0000, reads 0xFFFF\n"
            "km7704: the write failed: 2 words read back differently; 2 words were sent (address B, words 198 to "
            "255); 'km7704 restore " +
                path("image.bin") + "' again once the cause is fixed, or " + kPutBackText + "\n");

  CommandRun gone;
  gone.bench.pager().faults().pulled_out_after = 520;  // after the two reads, during the write
  EXPECT_EQ(gone.run({"restore", path("image.bin")}), 1);
  // Pulled out during the write: the presence READ after it names the cause.
  EXPECT_NE(gone.err.find(std::string("km7704: the write failed: ") + kNoPagerText + "; "), std::string::npos)
      << gone.err;

  CommandRun missing;
  EXPECT_EQ(missing.run({"restore", path("none.bin")}), 2);
  EXPECT_EQ(missing.err, "km7704: " + path("none.bin") + ": no such file\n");
}

TEST_F(CommandsTest, VerifyComparesWithoutWritingAndListsTenDifferencesThenACount) {
  const auto words = random_words(8);
  ASSERT_FALSE(platform::save_pager_file(path("same.bin"), words));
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
                        "\nkm7704: the pager differs from " + path("same.bin") + " in 1 word\n");
  EXPECT_EQ(one_word.bench.pager().words(), one);  // nothing written

  auto many = words;
  for (int n = 0; n < 12; ++n) many[static_cast<std::size_t>(n)] ^= 1;
  CommandRun twelve;
  twelve.bench.pager().words() = many;
  EXPECT_EQ(twelve.run({"verify", path("same.bin")}), 1);
  EXPECT_NE(twelve.err.find("word 9:"), std::string::npos);
  EXPECT_EQ(twelve.err.find("word 10:"), std::string::npos);
  EXPECT_NE(twelve.err.find("km7704: and 2 more words differ\n"), std::string::npos);
  many[11] ^= 1;
  CommandRun eleven;
  eleven.bench.pager().words() = many;
  EXPECT_EQ(eleven.run({"verify", path("same.bin")}), 1);
  EXPECT_NE(eleven.err.find("km7704: and 1 more word differs\nkm7704: the pager differs from " + path("same.bin") +
                            " in 11 words\n"),
            std::string::npos)
      << eleven.err;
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

// A dump that does not fit (a full disk; here the file size limit, with
// none of it or part of it written) names the file and says what became
// of it: one that was there is as it was, a new one was not made, and no
// temporary is left in the folder.
TEST_F(CommandsTest, ADumpThatDoesNotFitNamesTheFileAndKeepsTheOldOne) {
  for (const bool there : {true, false})
    for (const rlim_t room : {0, 300}) {
      SCOPED_TRACE(std::string(there ? "over a file, " : "a new file, ") + std::to_string(room) + " bytes of room");
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      const std::string file = path("old.bin");
      if (there) {
        ASSERT_FALSE(platform::save_pager_file(file, random_words(5)));
      }
      CommandRun run;
      run.bench.pager().words() = random_words(6);
      int status = 0;
      {
        const FileSizeLimit full(room);
        status = run.run({"dump", file, "--force"});
      }
      EXPECT_EQ(status, 1);
      EXPECT_EQ(run.err, "km7704: cannot write the dump " + file + ": File too large; " + file +
                             (there ? " is as it was\n" : " was not written\n"));
      if (there) {
        EXPECT_EQ(file_words(file), random_words(5));
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), there ? 1 : 0);  // no temporary
    }
}

TEST_F(CommandsTest, AStoppedDumpKeepsTheOldFile) {
  ASSERT_FALSE(platform::save_pager_file(path("old.bin"), random_words(5)));
  CommandRun run;
  run.bench.pager().words() = random_words(6);
  run.accesses.sigint_after = {6'000};  // during the first of the two reads
  EXPECT_EQ(run.run({"dump", path("old.bin"), "--force"}), 130);
  EXPECT_EQ(run.err, "km7704: stopped by SIGINT; " + path("old.bin") + " is as it was\n");
  EXPECT_EQ(file_words(path("old.bin")), random_words(5));
}

// --force where no file is: a stopped dump makes none, and says so.
TEST_F(CommandsTest, AStoppedDumpWithForceMakesNoNewFile) {
  CommandRun run;
  run.bench.pager().words() = random_words(6);
  run.accesses.sigint_after = {6'000};  // during the first of the two reads
  EXPECT_EQ(run.run({"dump", path("new.bin"), "--force"}), 130);
  EXPECT_EQ(run.err, "km7704: stopped by SIGINT; " + path("new.bin") + " was not written\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

// A weak bit that reads wrong makes a word look as the image wants it. The
// restore reads the pager twice: a word whose reads differ is written, and
// one that reads wrong every time before the write is caught by the verify
// of every word against the image, never called verified.
TEST_F(CommandsTest, RestoreWritesAWordAWeakBitHidAndNeverCallsAWrongPagerVerified) {
  const auto image = random_words(11);
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), image));
  struct Case {
    int wrong_reads;  // how many read-outs of the weak bit show the image's level
    int status;
  };
  for (const Case c : {Case{1, 0}, Case{2, 1}}) {
    SCOPED_TRACE(c.wrong_reads);
    CommandRun run;
    run.bench.pager().words() = image;
    run.bench.pager().words()[40] ^= 0x0008;  // holds the wrong level in bit 3 of word 40
    run.bench.pager().faults().flip = Eeprom93C66::BitFlip{40, 3, c.wrong_reads};
    EXPECT_EQ(run.run({"restore", path("image.bin")}), c.status) << run.err;
    EXPECT_EQ(run.bench.pager().words() == image, c.status == 0);
    EXPECT_EQ(run.err.find("verified") != std::string::npos, c.status == 0) << run.err;
  }
}

// An 8-bit dump has the bytes of each word swapped (its marker word reads
// 0xA55A): restore refuses it naming --byte-swap, --raw and the recipe that
// converts it; --raw writes it as it is, --byte-swap swapped back.
TEST_F(CommandsTest, RestoreRefusesAByteSwappedImageUnlessForced) {
  CommandRun writer;
  ASSERT_EQ(writer.run({"program", "--address-a", "1234"}), 0);
  auto swapped = writer.bench.pager().words();
  for (auto& w : swapped) w = static_cast<std::uint16_t>((w << 8) | (w >> 8));
  ASSERT_FALSE(platform::save_pager_file(path("swapped.bin"), swapped));
  CommandRun run;
  const auto before = run.bench.pager().words();
  EXPECT_EQ(run.run({"restore", path("swapped.bin")}), 2);
  EXPECT_EQ(run.err, "km7704: " + path("swapped.bin") +
                         ": the marker word reads 0xA55A, so the bytes of each word are swapped (an 8-bit dump); "
                         "--byte-swap writes it swapped back, --raw as it is, or convert it with srec_cat " +
                         path("swapped.bin") + " -binary -byte-swap 2 -o NEW -binary\n");
  EXPECT_EQ(run.bench.pager().words(), before);
  EXPECT_TRUE(run.accesses.lines.empty());  // refused before the pager was touched
  EXPECT_EQ(run.run({"restore", "--raw", path("swapped.bin")}), 0) << run.err;
  EXPECT_EQ(run.bench.pager().words(), swapped);
  CommandRun converted;
  EXPECT_EQ(converted.run({"restore", "--byte-swap", path("swapped.bin")}), 0) << converted.err;
  EXPECT_EQ(converted.bench.pager().words(), writer.bench.pager().words());
  // An image that is not swapped is not swapped by mistake.
  ASSERT_FALSE(platform::save_pager_file(path("good.bin"), writer.bench.pager().words()));
  CommandRun kept;
  const auto held = kept.bench.pager().words();
  EXPECT_EQ(kept.run({"restore", "--byte-swap", path("good.bin")}), 2);
  EXPECT_EQ(kept.err, "km7704: --byte-swap: " + path("good.bin") +
                          ": the marker word does not read 0xA55A, so its bytes are not swapped; restore it without "
                          "--byte-swap\n");
  EXPECT_EQ(kept.bench.pager().words(), held);
}

}  // namespace

namespace {

using namespace testing_support;

// verify's statuses are cmp's: 0 the same, 1 different, 2 trouble.
TEST_F(CommandsTest, VerifySaysSameDifferentOrTroubleAsCmpDoes) {
  const auto words = random_words(12);
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), words));
  std::filesystem::create_directory(path("folder.bin"));
  std::ofstream(path("bad.json")) << "{\"addresses\": ";
  auto other = words;
  other[50] ^= 0x0001;
  struct Case {
    const char* name;
    std::function<void(bench::BenchConfig&)> setup;
    const bench::Eeprom93C66::Words* pager;
    std::vector<std::string> args;
    int status;
  };
  const auto as_is = [](bench::BenchConfig&) {};
  const std::vector<Case> cases = {
      {"the same", as_is, &words, {"verify", path("image.bin")}, 0},
      {"different", as_is, &other, {"verify", path("image.bin")}, 1},
      {"no pager", [](bench::BenchConfig& b) { b.pager = false; }, &words, {"verify", path("image.bin")}, 2},
      {"no adapter",
       [](bench::BenchConfig& b) { b.ports[0].adapter = false; },
       &words,
       {"verify", path("image.bin")},
       2},
      {"a file that cannot be read", as_is, &words, {"verify", path("folder.bin")}, 2},
      {"a bad settings file", as_is, &words, {"verify", "--settings", path("bad.json")}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench::BenchConfig config;
    c.setup(config);
    CommandRun run(config);
    run.bench.pager().words() = *c.pager;
    EXPECT_EQ(run.run(c.args), c.status) << run.err;
    EXPECT_EQ(run.bench.pager().words(), *c.pager);  // nothing written
  }
}

// -q verify says nothing of what differs, as cmp -s: the status alone tells
// it; trouble that stops the comparison (no pager, no adapter, a file that
// cannot be read) is still said.
TEST_F(CommandsTest, QuietVerifyLeavesTheStatusAloneButSaysTrouble) {
  const auto words = random_words(14);
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), words));
  std::filesystem::create_directory(path("folder.bin"));
  auto other = words;
  for (int n = 0; n < 12; ++n) other[static_cast<std::size_t>(n)] ^= 0x0001;
  CommandRun writer;
  ASSERT_EQ(writer.run({"program", "--address-a", "1234"}), 0) << writer.err;
  std::ofstream(path("other.json")) << R"({"addresses": {"a": 1235}})";
  struct Case {
    const char* name;
    bool adapter, pager;
    const bench::Eeprom93C66::Words* holds;
    std::vector<std::string> args;
    int status;
    const char* err;  // what standard error holds; nullptr: a line of trouble
  };
  const std::vector<Case> cases = {
      {"the same", true, true, &words, {"-q", "verify", path("image.bin")}, 0, ""},
      {"words differ", true, true, &other, {"-q", "verify", path("image.bin")}, 1, ""},
      {"settings differ",
       true,
       true,
       &writer.bench.pager().words(),
       {"-q", "verify", "--settings", path("other.json")},
       1,
       ""},
      {"no pager", true, false, &words, {"-q", "verify", path("image.bin")}, 2, nullptr},
      {"no adapter", false, true, &words, {"-q", "verify", path("image.bin")}, 2, nullptr},
      {"a file that cannot be read", true, true, &words, {"-q", "verify", path("folder.bin")}, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench::BenchConfig config;
    config.ports[0].adapter = c.adapter;
    config.pager = c.pager;
    CommandRun run(config);
    run.bench.pager().words() = *c.holds;
    EXPECT_EQ(run.run(c.args), c.status) << run.err;
    if (c.err)
      EXPECT_EQ(run.err, c.err);
    else
      EXPECT_EQ(run.err.rfind("km7704: ", 0), 0u) << run.err;
  }
}

// Whether `text` holds the word's four hex digits, in either case.
bool shows(std::string text, std::uint16_t word) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", word);
  return text.find(digits) != std::string::npos;
}

// The password word's values are never shown: verify's difference list and
// restore's failed verify say only that it differs.
TEST_F(CommandsTest, ThePasswordWordIsSaidToDifferWithoutItsValues) {
  constexpr std::uint16_t kInFile = 0x2A3C, kInPager = 0xEFBE;
  auto image = random_words(13);
  image[16] = kInFile;
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), image));
  auto held = image;
  held[16] = kInPager;

  CommandRun verify;
  verify.bench.pager().words() = held;
  EXPECT_EQ(verify.run({"verify", path("image.bin")}), 1);
  EXPECT_EQ(verify.err, "km7704: word 16 (the password) differs\nkm7704: the pager differs from " + path("image.bin") +
                            " in 1 word\n");

  CommandRun restore;
  restore.bench.pager().words() = held;
  restore.bench.pager().faults().write_protected = true;
  EXPECT_EQ(restore.run({"restore", path("image.bin")}), 1);
  EXPECT_NE(restore.err.find("km7704: word 16 (the password) differs\n"), std::string::npos) << restore.err;

  for (const std::string* err : {&verify.err, &restore.err})
    for (const std::uint16_t word : {kInFile, kInPager}) EXPECT_FALSE(shows(*err, word)) << *err;
}

// A second stop request ends the write of the words that differ at a word
// boundary: the line names the words it sent, and no word it never reached
// is listed as written.
TEST_F(CommandsTest, AStoppedRestoreNamesOnlyTheWordsItWrote) {
  const auto image = random_words(3);
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), image));
  CommandRun run;
  run.bench.pager().words() = image;
  for (std::size_t n = 100; n < 110; ++n) run.bench.pager().words()[n] ^= 1;
  run.accesses.sigint_after = {30'000, 30'010};  // twice during the write of words 100 to 109
  EXPECT_EQ(run.run({"restore", path("image.bin")}), 130);
  EXPECT_EQ(run.err,
            "km7704: stopped by SIGINT during the write, after sending EWDS, before word 102: 2 words "
            "were sent (message area), the words from 102 on not; 'km7704 restore " +
                path("image.bin") + "' again once the cause is fixed, or " + kPutBackText + "\n");
  EXPECT_EQ(run.out, "");
}

// Dumps and images hold the password word: a new one is its owner's alone,
// whatever the umask lets others read; a file replaced keeps its mode but
// for other users' bits.
TEST_F(CommandsTest, DumpsAndImagesAreMadeReadableByTheirOwnerAlone) {
  const mode_t umask_before = ::umask(022);
  std::ofstream(path("kept.bin")) << "old";
  std::filesystem::permissions(path("kept.bin"), std::filesystem::perms(0640));
  struct Case {
    std::vector<std::string> args;
    const char* file;
    unsigned mode;
  };
  // What others could read or write of a file replaced they no longer can:
  // the image holds the password.
  std::ofstream(path("shared.bin")) << "old";
  std::filesystem::permissions(path("shared.bin"), std::filesystem::perms(0644));
  std::ofstream(path("open.bin")) << "old";
  std::filesystem::permissions(path("open.bin"), std::filesystem::perms(0666));
  for (const Case& c : {Case{{"dump", path("dump.bin")}, "dump.bin", 0600},
                        Case{{"program", "--output", path("image.bin")}, "image.bin", 0600},
                        Case{{"dump", "--force", path("kept.bin")}, "kept.bin", 0640},
                        Case{{"dump", "--force", path("shared.bin")}, "shared.bin", 0640},
                        Case{{"program", "--output", path("open.bin"), "--force"}, "open.bin", 0660}}) {
    SCOPED_TRACE(c.file);
    CommandRun run;
    EXPECT_EQ(run.run(c.args), 0) << run.err;
    struct stat st {};
    ASSERT_EQ(::stat(path(c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
  ::umask(umask_before);
}

}  // namespace

namespace {

// The refusals of the overridable checks of a command line, as a run meets
// them before it claims a port or makes a file.
std::vector<std::string> overridable_refusals_of(std::vector<std::string> args) {
  args.insert(args.begin(), "km7704");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  const auto parsed = cli::parse_options(static_cast<int>(args.size()), argv.data());
  EXPECT_TRUE(parsed.options) << parsed.error;
  if (!parsed.options) return {};
  reset_working_record();  // as a run starts
  return cli::overridable_refusals(*parsed.options, *parsed.options);
}

}  // namespace

// Every check that an option of its own overrides is made before the run
// opens anything, and each that fails is named, with its option, at once:
// a user who adds the one override named does not learn of the next by
// losing a file.
TEST_F(CommandsTest, EveryOverridableCheckThatFailsIsNamedAtOnce) {
  CommandRun writer;
  ASSERT_EQ(writer.run({"program", "--address-a", "1234"}), 0);
  auto swapped = writer.bench.pager().words();
  for (auto& w : swapped) w = static_cast<std::uint16_t>((w << 8) | (w >> 8));
  ASSERT_FALSE(platform::save_pager_file(path("swapped.bin"), swapped));
  ASSERT_FALSE(platform::save_pager_file(path("existing.bin"), writer.bench.pager().words()));
  std::ofstream(path("t.txt")) << "a capture kept by hand\n";
  std::ofstream(path("t.vcd")) << "a capture kept by hand\n";
  std::ofstream(path("far.json")) << R"({"frequency_mhz": 100.0})";
  const std::string out_of_reach =
      " MHz is out of the synthesizer's reach: its bands are above 135 to below 190 MHz, above 190 to below 900 MHz, "
      "and above 900 MHz (--any-frequency writes it all the same)";
  const std::string swapped_refusal =
      path("swapped.bin") +
      ": the marker word reads 0xA55A, so the bytes of each word are swapped (an 8-bit dump); --byte-swap writes it "
      "swapped back, --raw as it is, or convert it with srec_cat " +
      path("swapped.bin") + " -binary -byte-swap 2 -o NEW -binary";
  const std::string trace_kept = path("t.txt") + ": exists; --trace-append appends to it";
  const std::string existing_kept = path("existing.bin") + ": exists; --force replaces it";
  const std::string not_swapped = "--byte-swap: " + path("existing.bin") +
                                  ": the marker word does not read 0xA55A, so its bytes are not swapped; restore it "
                                  "without --byte-swap";
  const std::string not_an_address = "--address-a: 5 is not a pager address: 0 (not used) or 8 to 2097151";
  const std::string other_vendor =
      "FTDI device (i:0x1234:0x6014): the vendor ID is not FTDI's 0403, and libftdi would take whatever device "
      "matches from its own driver (a keyboard's, a disk's); a board that carries an FTDI chip under its own vendor "
      "ID is opened with ,other-vendor after its description (--ftdi=i:VID:PID,other-vendor)";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> refused;
  };
  const Case cases[] = {
      {{"program", "--output", path("existing.bin"), "--frequency", "100.0000"},
       {existing_kept, "--frequency: 100.0000" + out_of_reach}},
      {{"program", "--output", path("existing.bin"), "--frequency", "100.0000", "--force"},
       {"--frequency: 100.0000" + out_of_reach}},
      {{"program", "--output", path("existing.bin"), "--frequency", "100.0000", "--any-frequency"}, {existing_kept}},
      {{"program", "--output", path("existing.bin"), "--frequency", "100.0000", "--force", "--any-frequency"}, {}},
      {{"--trace", path("t.txt"), "program", "--settings", path("far.json")},
       {trace_kept, path("far.json") + ": 'frequency_mhz': 100.0000" + out_of_reach}},
      {{"--trace", path("t.txt"), "program", "--settings", path("far.json"), "--any-frequency"}, {trace_kept}},
      {{"--trace", path("t.txt"), "restore", path("swapped.bin")}, {trace_kept, swapped_refusal}},
      {{"--trace", path("t.txt"), "--trace-append", "restore", path("swapped.bin")}, {swapped_refusal}},
      {{"--trace", path("t.txt"), "--trace-append", "restore", path("swapped.bin"), "--raw"}, {}},
      {{"--trace", path("t.vcd"), "restore", path("swapped.bin"), "--byte-swap"},
       {path("t.vcd") + ": exists; --force replaces it"}},
      {{"--trace", path("t.vcd"), "restore", path("swapped.bin"), "--byte-swap", "--force"}, {}},
      {{"--trace", path("t.txt"), "dump", path("existing.bin")}, {trace_kept, existing_kept}},
      {{"dump", path("existing.bin"), "--force"}, {}},
      {{"dump", path("new.bin")}, {}},
      // A failure no option lets through, met while the checks are made, is
      // named after the refusals; alone, the command says it in its turn.
      {{"--trace", path("t.txt"), "restore", "--byte-swap", path("existing.bin")}, {trace_kept, not_swapped}},
      {{"restore", "--byte-swap", path("existing.bin")}, {}},
      {{"program", "--output", path("existing.bin"), "--address-a", "5", "--frequency", "100.0000"},
       {existing_kept, not_an_address}},
      {{"program", "--address-a", "5", "--frequency", "100.0000"}, {}},
      {{"program", "--output", path("existing.bin"), "--address-a", "5", "--force"}, {}},
      {{"--trace", path("t.txt"), "restore", path("missing.bin")},
       {trace_kept, path("missing.bin") + ": no such file"}},
      // An FTDI device under another vendor's ID, opened only with the
      // description's ,other-vendor; the bench opens no device.
      {{"--ftdi=i:0x1234:0x6014", "program", "--frequency", "100.0000", "--output", path("existing.bin"),
        "--from-pager"},
       {other_vendor, existing_kept, "--frequency: 100.0000" + out_of_reach}},
      {{"--ftdi=s:4660:0x6014:OWN", "dump", path("new.bin")},
       {"FTDI device (s:4660:0x6014:OWN)" + other_vendor.substr(other_vendor.find("): ") + 1)}},
      {{"--ftdi=i:0x1234:0x6014,other-vendor", "dump", path("new.bin")}, {}},
      {{"--ftdi=i:0x0403:0x6014", "dump", path("new.bin")}, {}},
      {{"--ftdi=i:02003:0x6014", "dump", path("new.bin")}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(overridable_refusals_of(c.args), c.refused) << c.args[c.args.size() - 2];
}

// A --force meant for the trace or the frequency never replaces a backup or
// writes the pager: the run is refused, the files and the pager as they were.
TEST_F(CommandsTest, AForceMeantForAnotherCheckChangesNothing) {
  CommandRun writer;
  ASSERT_EQ(writer.run({"program", "--address-a", "1234"}), 0);
  ASSERT_FALSE(platform::save_pager_file(path("old.bin"), random_words(7)));
  std::ofstream(path("t.txt")) << "a capture kept by hand\n";
  CommandRun run;
  const auto before = run.bench.pager().words();
  EXPECT_EQ(run.run({"--trace", path("t.txt"), "--force", "dump", path("old.bin")}), 2);
  EXPECT_EQ(file_words(path("old.bin")), random_words(7));
  EXPECT_EQ(run.run({"program", "--force", "--frequency", "100.0000"}), 2);
  EXPECT_NE(run.err.find("--any-frequency"), std::string::npos) << run.err;
  EXPECT_EQ(run.bench.pager().words(), before);
  EXPECT_TRUE(run.accesses.lines.empty());
}

// program --output replaces an existing file with --force, and keeps its
// mode as a dump does.
TEST_F(CommandsTest, ProgramOutputReplacesAnExistingFileWithForce) {
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), random_words(3)));
  CommandRun run;
  ASSERT_EQ(run.run({"program", "--address-a", "1234", "--output", path("image.bin"), "--force"}), 0) << run.err;
  CommandRun writer;
  ASSERT_EQ(writer.run({"program", "--address-a", "1234"}), 0);
  const auto words = file_words(path("image.bin"));
  for (std::size_t n = 0; n < 198; ++n) EXPECT_EQ(words[n], writer.bench.pager().words()[n]) << n;
  EXPECT_TRUE(run.accesses.lines.empty());
}
