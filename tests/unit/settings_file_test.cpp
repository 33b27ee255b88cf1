// The settings file of `program --settings`: what `show --json` writes
// reproduces the pager, and a hand-written part of one keeps the rest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/eeprom_93c66.h"
#include "record/image_layout.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/record_settings.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

// show --json of every pager of the table, fed back into program --settings
// on an erased pager, gives the same pager.
TEST(SettingsFile, ShowJsonFedToProgramSettingsReproducesEveryImage) {
  const std::string dir = testing::TempDir();
  for (const Settings& s : kTable) {
    SCOPED_TRACE(s.name);
    const Eeprom93C66::Words pager = written(s);
    CommandRun show(quick_pager());
    show.bench.pager().words() = pager;
    ASSERT_EQ(show.run({"show", "--json"}), 0) << show.err;
    const std::string settings = dir + "/km7704-settings-" + std::to_string(::getpid()) + ".json";
    std::ofstream(settings) << show.out;
    CommandRun again(quick_pager());
    ASSERT_EQ(again.run({"program", "--any-frequency", "--settings", settings}), 0) << again.err;
    EXPECT_EQ(again.bench.pager().words(), pager);
    std::remove(settings.c_str());
  }
}

TEST(SettingsFile, AHandWrittenPartKeepsTheRestAndTheCommandLineWins) {
  const std::string settings = testing::TempDir() + "/km7704-part-" + std::to_string(::getpid()) + ".json";
  std::ofstream(settings) << R"({"addresses": {"a": 1234, "b": {"value": 8}}, "language": "spanish",
                                 "frequency_mhz": 150.125, "date_format": "dd-mm-yy"})";
  CommandRun from_file(quick_pager());
  ASSERT_EQ(from_file.run({"program", "--settings", settings, "--address-b", "99"}), 0) << from_file.err;
  CommandRun typed(quick_pager());
  ASSERT_EQ(typed.run({"program", "--address-a", "1234", "--address-b", "99", "--language", "spanish", "--frequency",
                       "150.1250", "--date-format", "DD-MM-YY"}),
            0);
  EXPECT_EQ(from_file.bench.pager().words(), typed.bench.pager().words());
  std::ofstream(settings) << R"({"baud_rate": 1200, "colour": "red"})";
  CommandRun unknown(quick_pager());
  EXPECT_EQ(unknown.run({"program", "--settings", settings}), 2);
  EXPECT_EQ(unknown.err, "km7704: " + settings + ": unknown key 'colour'\n");
  EXPECT_EQ(unknown.bench.pager().words()[12], 0xFFFF);  // nothing written
  std::remove(settings.c_str());
}

// A folder of this process's own for the files of a test.
class SettingsFiles : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string file_of(const std::string& text) const {
    std::ofstream(path("s.json")) << text;
    return path("s.json");
  }
  // The pager that verify compares against: address A 1234, 150.1250 MHz.
  static Eeprom93C66::Words programmed() {
    CommandRun writer(quick_pager());
    EXPECT_EQ(writer.run({"program", "--address-a", "1234", "--frequency", "150.1250"}), 0) << writer.err;
    return writer.bench.pager().words();
  }

 private:
  std::string dir_ = testing::TempDir() + "/km7704-settings-" + std::to_string(::getpid());
};

// Each file as program --settings and verify --settings see it: the
// status, and the reason after "km7704: FILE: " (or the line on standard
// output for a success). A refused file leaves the pager as it was.
TEST_F(SettingsFiles, EachFileGivesItsStatusAndReason) {
  struct Case {
    const char* command;
    const char* json;
    int status;
    std::string said;
  };
  const std::string none =
      "names none of the settings verify compares (addresses, baud_rate, antenna_set, polarity, language, "
      "language_code, date_format, realert_s, frequency_mhz, frequency_digits, n_counter, r_counter, band_flag, "
      "spf_word, word_9, realert_count, lcd, marker_present, byte_swapped, messages)";
  const std::string out_of_reach =
      " MHz is out of the synthesizer's reach: its bands are above 135 to below 190 MHz, above 190 to below 900 MHz, "
      "and above 900 MHz (--any-frequency writes it all the same)";
  const std::string decide = " (without the key, the other settings decide it)";
  const Case cases[] = {
      {"program", R"({"addresses": {"a": {"valeu": 99999}}})", 2, "unknown key 'addresses.a.valeu'"},
      {"program", R"({"addresses": {"e": 8}})", 2, "unknown key 'addresses.e'"},
      // The file's control characters reach the terminal only as text.
      {"program", R"({"\u001b]0;x\u0007": 1})", 2, "unknown key '\\x1B]0;x\\x07'"},
      {"program", R"({"a\u0000b": 1})", 2, "unknown key 'a\\x00b'"},
      {"program", R"({"baud_rate": "\u001b[2J"})", 2, "'baud_rate': '\\x1B[2J' is not one of 512|1200|2400"},
      // A word is the whole string: one with a NUL inside is no word.
      {"program", R"({"language": "spanish\u0000junk"})", 2,
       "'language': 'spanish\\x00junk' is not one of english|cyrillic|linguist|spanish|portuguese"},
      {"program", R"({"polarity": "negative\u0000x"})", 2,
       "'polarity': 'negative\\x00x' is not one of positive|negative"},
      {"program", R"({"date_format": "dd-mm-yy\u0000"})", 2,
       "'date_format': 'dd-mm-yy\\x00' is not one of MM-DD-YY|DD-MM-YY"},
      {"verify", R"({"language": "english\u0000"})", 2,
       "'language': 'english\\x00' is not one of english|cyrillic|linguist|spanish|portuguese"},
      {"program", R"({"lcd": {"contrast": 1}})", 2, "unknown key 'lcd.contrast'"},
      {"program", R"({"baud_rate": 1200, "baud_rate": 2400})", 2, "the key 'baud_rate' is given twice"},
      {"program", R"({"addresses": {"a": 1234, "b": 8, "a": 99}})", 2, "the key 'addresses.a' is given twice"},
      {"verify", R"({"messages": {"matches": true, "matches": false}})", 2,
       "the key 'messages.matches' is given twice"},
      {"program", R"({"addresses": {"a": {"value": [8]}}})", 2, "nested deeper than a settings file's 3 levels"},
      {"program", R"({"frequency_mhz": 152.45, "frequency_digits": "150.1250"})", 2,
       "'frequency_mhz' 152.45 and 'frequency_digits' \"150.1250\" are different frequencies"},
      {"program", R"({"frequency_mhz": 150.13, "frequency_digits": "150.1250"})", 0, "pager written and verified"},
      {"program", R"({"addresses": {"a": 18446744073709551615}})", 2,
       "'addresses.a': 18446744073709551615 is too large: up to seven digits, as on the screen"},
      {"program", R"({"addresses": {"b": 99999999999999999999}})", 2, "'addresses.b': 1e+20 is too large"},
      {"program", R"({"baud_rate": 18446744073709551615})", 2,
       "'baud_rate': '18446744073709551615' is not one of 512|1200|2400"},
      {"program", R"({"frequency_mhz": 1e300})", 2,
       "'frequency_mhz': 1e+300 is too large: three digits before the point, four after"},
      // A frequency is rounded to the field before it is checked, and named
      // by the key it came from.
      {"program", R"({"frequency_mhz": 999.99999})", 2,
       "'frequency_mhz': 999.99999 is too large: three digits before the point, four after"},
      {"program", R"({"frequency_mhz": -0.0})", 2, "'frequency_mhz': 000.0000" + out_of_reach},
      {"program", R"({"frequency_mhz": 100})", 2, "'frequency_mhz': 100.0000" + out_of_reach},
      {"program", R"({"frequency_digits": "100.0000"})", 2, "'frequency_digits': 100.0000" + out_of_reach},
      {"program", R"({"frequency_mhz": 152.45004})", 0, "pager written and verified"},
      {"program", R"({"frequency_digits": "150.125"})", 2,
       "'frequency_digits': Type the frequency as 3 digits, the point and 4 digits"},
      {"program", "{\n  \"baud_rate\": 12OO\n}", 2, "not JSON: a mistake at line 2, column 18"},
      {"program", "{\"baud_rate\": ", 2, "not JSON: it ends early, at line 1, column 15"},
      {"verify", "{}", 2, none},
      {"verify", R"({"source": "pager", "addresses": {"a": {"value": null}}, "baud_rate": null, "spf_word": null})", 2,
       none},
      // A report-only key says what the image holds: program refuses a value
      // its image would not hold, verify compares it with the pager's.
      {"program", R"({"spf_word": 0})", 2, "'spf_word': the file says 0, the image to be written holds 184" + decide},
      {"program", R"({"language_code": 2})", 2,
       "'language_code': the file says 2, the image to be written holds 0" + decide},
      {"program", R"({"language": "english", "language_code": 3})", 2,
       "'language_code' 3 and 'language' \"english\" are different languages"},
      {"program", R"({"addresses": {"a": {"value": 1234, "enabled": false}}})", 2,
       "'addresses.a.enabled': the file says false, the image to be written holds true" + decide},
      {"program", R"({"addresses": {"b": {"value": 0, "enabled": true}}})", 2,
       "'addresses.b.enabled': the file says true, the image to be written holds false" + decide},
      {"program", R"({"lcd": {"control_adc": 1}})", 2,
       "'lcd.control_adc': the file says 1, the image to be written holds 57728" + decide},
      {"program",
       R"({"addresses": {"a": {"value": 1234, "enabled": true, "valid": true}}, "frequency_digits": "150.1250",
           "language_code": 0, "n_counter": 10298, "band_flag": true, "spf_word": 188, "source": "file"})",
       0, "pager written and verified"},
      {"verify", R"({"addresses": {"a": {"enabled": true}}, "n_counter": 10298, "lcd": {"control_adc": 57728}})", 0,
       "the pager holds these settings"},
      {"verify", R"({"n_counter": 10299, "band_flag": false, "addresses": {"b": {"enabled": true}}})", 1,
       "n_counter: the settings say 10299, the pager holds 10298"},
      {"verify", R"({"language": "english", "language_code": 3})", 2,
       "'language_code' 3 and 'language' \"english\" are different languages"},
      {"verify", "[]", 2, "not a JSON object of settings"},
      {"verify", R"({"baudrate": 2400})", 2, "unknown key 'baudrate'"},
      {"verify", R"({"format": 7})", 2, "format 7 is not one this program reads (1)"},
      {"verify", R"({"antenna_set": "0", "addresses": {"a": "0001234"}, "frequency_mhz": 150.13})", 0,
       "the pager holds these settings"},
      {"verify", R"({"frequency_digits": "150.1374", "baud_rate": "1200"})", 0, "the pager holds these settings"},
      {"verify", R"({"frequency_digits": "150.1375"})", 1, "the pager differs from FILE in 1 setting"},
  };
  const Eeprom93C66::Words pager = programmed();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.json);
    const std::string file = file_of(c.json);
    CommandRun run(quick_pager());
    run.bench.pager().words() = pager;
    EXPECT_EQ(run.run({c.command, "--settings", file}), c.status) << run.err;
    std::string said = c.said;
    if (const auto at = said.find("FILE"); at != std::string::npos) said.replace(at, 4, file);
    const bool verify = c.command == std::string("verify");
    if (c.status == 0) {
      EXPECT_EQ(run.out + run.err, "km7704: " + (verify ? file + ": " : "") + said + "\n");
    } else if (c.status == 2) {
      EXPECT_EQ(run.err, "km7704: " + file + ": " + said + "\n");
    } else {
      EXPECT_NE(run.err.find(said + "\n"), std::string::npos) << run.err;
    }
    if (c.status != 0 || verify) {
      EXPECT_EQ(run.bench.pager().words(), pager);
    }
  }
}

// A file from show --json names every report-only key: a pager whose
// counters were corrupted since no longer verifies as holding it, and
// program --from-pager refuses it before writing what would contradict it
// (its language_code follows the language the command line changes; its
// N counter follows nothing that changed).
TEST_F(SettingsFiles, ReportOnlyKeysOfShowJsonAreComparedWithThePager) {
  Eeprom93C66::Words pager = programmed();
  CommandRun show(quick_pager());
  show.bench.pager().words() = pager;
  ASSERT_EQ(show.run({"show", "--json"}), 0) << show.err;
  const std::string file = file_of(show.out);
  pager[14] ^= 0x0100;  // the N counter's low byte
  CommandRun verify(quick_pager());
  verify.bench.pager().words() = pager;
  EXPECT_EQ(verify.run({"verify", "--settings", file}), 1);
  EXPECT_NE(verify.err.find("km7704: n_counter: the settings say 10298, the pager holds"), std::string::npos)
      << verify.err;
  CommandRun change(quick_pager());
  change.bench.pager().words() = pager;
  EXPECT_EQ(change.run({"program", "--from-pager", "--settings", file, "--language", "spanish"}), 2);
  EXPECT_NE(change.err.find(file + ": 'n_counter': the file says 10298, the image to be written holds 10299"),
            std::string::npos)
      << change.err;
  EXPECT_EQ(change.bench.pager().words(), pager);
}

// 100,000 nested arrays are refused as the parser meets them, never built.
TEST_F(SettingsFiles, DeepNestingIsRefusedWithoutCrashing) {
  const std::string file = file_of(std::string(100'000, '[') + std::string(100'000, ']'));
  for (const char* command : {"program", "verify"}) {
    CommandRun run(quick_pager());
    EXPECT_EQ(run.run({command, "--settings", file}), 2);
    EXPECT_EQ(run.err, "km7704: " + file + ": nested deeper than a settings file's 3 levels\n");
  }
}

// A file larger than any settings file, even one of blanks around {}, is
// refused before it is read into memory.
TEST_F(SettingsFiles, AHugeFileIsRefused) {
  const std::string file = file_of(std::string(1'100'000, ' ') + "{}");
  CommandRun run(quick_pager());
  EXPECT_EQ(run.run({"program", "--settings", file}), 2);
  EXPECT_EQ(run.err, "km7704: " + file + ": larger than a settings file may be (1048576 bytes)\n");
  EXPECT_EQ(run.bench.pager().words()[12], 0xFFFF);  // nothing written
}

// A FIFO, a folder, a missing file: refused at once, naming the file and why.
TEST_F(SettingsFiles, ANonRegularOrMissingFileIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(path("folder"));
  const std::pair<std::string, std::string> cases[] = {{path("fifo"), "not a regular file"},
                                                       {path("folder"), "Is a directory"},
                                                       {path("missing.json"), "No such file or directory"},
                                                       {"/dev/null", "not a regular file"}};
  for (const auto& [file, reason] : cases) {
    SCOPED_TRACE(file);
    CommandRun run(quick_pager());
    ::alarm(60);  // a FIFO opened to wait for a writer would hang here: the alarm ends the test instead
    EXPECT_EQ(run.run({"program", "--settings", file}), 2);
    ::alarm(0);
    EXPECT_EQ(run.err, "km7704: " + file + ": " + reason + "\n");
    EXPECT_EQ(run.bench.pager().words()[12], 0xFFFF);  // nothing written
  }
}

// --settings - reads the settings from standard input, and a verify of
// standard input (a settings file or an image) names it so.
TEST_F(SettingsFiles, ADashReadsStandardInput) {
  const std::string file = file_of(R"({"addresses": {"a": 1234}, "frequency_digits": "150.1250"})");
  CommandRun wrong(quick_pager());
  ASSERT_EQ(wrong.run({"program", "--address-a", "1235", "--frequency", "150.1250"}), 0) << wrong.err;
  ASSERT_EQ(wrong.run({"dump", path("wrong.bin")}), 0) << wrong.err;
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string said;  // the end of standard error
  };
  const Case cases[] = {
      {{"program", "--settings", "-"}, file, 0, "km7704: pager written and verified\n"},
      {{"verify", "--settings", "-"}, file, 0, "km7704: standard input: the pager holds these settings\n"},
      {{"verify", "-"}, path("wrong.bin"), 1, "km7704: the pager differs from standard input in 1 word\n"},
  };
  const Eeprom93C66::Words pager = programmed();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const int saved = ::dup(STDIN_FILENO);
    const int in = ::open(c.input.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    ::dup2(in, STDIN_FILENO);
    ::close(in);
    CommandRun run(quick_pager());
    if (c.args[0] == "verify") run.bench.pager().words() = pager;
    const int status = run.run(c.args);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(status, c.status) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.said)) << run.err;
    EXPECT_EQ(run.bench.pager().words(), pager);
  }
}

// The pager's own show --json with one key edited, given to program with and
// without --from-pager: the keys that follow from an edited settable key
// follow it; a key edited that contradicts both the settable keys and the
// pager is refused, naming it. Then show --settings-only of the pager
// written, given back, writes the same pager.
TEST_F(SettingsFiles, AnEditedShowJsonProgramsItsSettings) {
  struct Case {
    const char* pointer;
    nlohmann::json value;
    int status;
    std::string said;   // the end of standard error
    const char* shows;  // a key of show --json afterwards
    nlohmann::json holds;
  };
  const Case cases[] = {
      {"/frequency_digits", "152.4500", 0, "verified\n", "/n_counter", 10484},
      {"/language", "spanish", 0, "verified\n", "/language_code", 3},
      {"/realert_s", 60, 0, "verified\n", "/realert_count", 104},
      {"/addresses/b/value", 99, 0, "verified\n", "/addresses/b/enabled", true},
      {"/baud_rate", 2400, 0, "verified\n", "/baud_rate", 2400},
      {"/language_code", 3, 2, "'language_code' 3 and 'language' \"english\" are different languages\n", nullptr, {}},
      {"/frequency_mhz",
       152.45,
       2,
       "'frequency_mhz' 152.45 and 'frequency_digits' \"150.1250\" are different frequencies\n",
       nullptr,
       {}},
      {"/n_counter", 10300, 2, "'n_counter': the file says 10300, the image to be written holds 10298", nullptr, {}},
      {"/addresses/a/enabled", false, 2, "'addresses.a.enabled': the file says false", nullptr, {}},
      {"/word_9", 1, 2, "'word_9': the file says 1", nullptr, {}},
  };
  const Eeprom93C66::Words pager = programmed();
  for (const bool from_pager : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.pointer) + (from_pager ? " --from-pager" : ""));
      CommandRun run(quick_pager());
      run.bench.pager().words() = pager;
      ASSERT_EQ(run.run({"show", "--json"}), 0) << run.err;
      nlohmann::json file = nlohmann::json::parse(run.out);
      file[nlohmann::json::json_pointer(c.pointer)] = c.value;
      const std::string path = file_of(file.dump(2));
      std::vector<std::string> args = {"program", "--settings", path};
      if (from_pager) args.emplace_back("--from-pager");
      EXPECT_EQ(run.run(args), c.status) << run.err;
      EXPECT_TRUE(run.err.ends_with(c.said) || run.err.find(c.said) != std::string::npos) << run.err;
      if (c.status != 0) {
        EXPECT_EQ(run.bench.pager().words(), pager);
        continue;
      }
      run.out.clear();
      ASSERT_EQ(run.run({"show", "--json"}), 0) << run.err;
      const nlohmann::json after = nlohmann::json::parse(run.out);
      EXPECT_EQ(after.at(nlohmann::json::json_pointer(c.pointer)), c.value);
      EXPECT_EQ(after.at(nlohmann::json::json_pointer(c.shows)), c.holds);
      // The settable keys alone reproduce that pager (after a read, word 9
      // holds the SPF word as read: program without --from-pager writes its own).
      if (from_pager) continue;
      run.out.clear();
      ASSERT_EQ(run.run({"show", "--settings-only"}), 0) << run.err;
      const std::string settable = file_of(run.out);
      CommandRun again(quick_pager());
      ASSERT_EQ(again.run({"program", "--settings", settable}), 0) << again.err;
      EXPECT_EQ(again.bench.pager().words(), run.bench.pager().words());
    }
  }
}

// A run reads its settings file once: what its early checks judged (the
// frequency's reach among them) is what the command writes, though the file
// is replaced between them. And a frequency is judged on its own, never on
// the R counter another frequency left in the record (the pager's, read by
// --from-pager): one in none of the synthesizer's bands is refused.
TEST_F(SettingsFiles, TheRunWritesTheFileItsChecksJudged) {
  struct Case {
    const char* first;
    const char* then;  // the file after the early checks
    std::vector<std::string> more;
    int status;
    const char* frequency;  // what the pager holds afterwards
  };
  const Case cases[] = {
      {R"({"frequency_digits": "931.1625"})", R"({"frequency_digits": "100.0000"})", {}, 0, "931.1625"},
      {R"({"frequency_digits": "152.4500"})", R"({"frequency_digits": "000.0000"})", {"--from-pager"}, 0, "152.4500"},
      {R"({"language": "spanish"})", R"({"frequency_digits": "100.0000"})", {}, 0, "931.1625"},
      {R"({"frequency_digits": "100.0000"})", R"({"frequency_digits": "100.0000"})", {"--from-pager"}, 2, "150.1250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.then);
    const std::string file = file_of(c.first);
    CommandRun run(quick_pager());
    run.bench.pager().words() = programmed();
    std::vector<std::string> args = {"program", "--settings", file};
    args.insert(args.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(run.run_checked(args, [&] { file_of(c.then); }), c.status) << run.err;
    run.out.clear();
    ASSERT_EQ(run.run({"show", "--json"}), 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out).at("frequency_digits"), c.frequency) << run.err;
  }
  // Without the early checks, after a read of a pager whose R counter is in range.
  CommandRun bare(quick_pager());
  bare.bench.pager().words() = programmed();
  EXPECT_EQ(bare.run({"program", "--from-pager", "--settings", file_of(R"({"frequency_digits": "100.0000"})")}), 2);
  EXPECT_NE(bare.err.find("'frequency_digits': 100.0000 MHz is out of the synthesizer's reach"), std::string::npos)
      << bare.err;
  EXPECT_EQ(bare.bench.pager().words(), programmed());
}

// A pager that holds a frequency out of the synthesizer's reach (written
// with --any-frequency, or all zeros but its marker) takes its own show
// --settings-only back with one address edited: the frequency the file
// names is what the pager holds, no setting of the run, so it is not judged;
// a frequency the file changes is.
TEST_F(SettingsFiles, AFrequencyThePagerHoldsIsNotJudgedAfterARead) {
  Eeprom93C66::Words zeros{};
  zeros[kMarkerSlot] = kMarkerWord;
  CommandRun writer(quick_pager());
  ASSERT_EQ(writer.run({"program", "--address-a", "2000", "--frequency", "100.0000", "--any-frequency"}), 0)
      << writer.err;
  struct Case {
    const char* name;
    Eeprom93C66::Words pager;
    const char* frequency;  // the file's frequency_digits; null: as show wrote it
    int status;
  };
  const Case cases[] = {
      {"100 MHz", writer.bench.pager().words(), nullptr, 0},
      {"all zeros", zeros, nullptr, 0},
      {"100 MHz, another out of reach", writer.bench.pager().words(), "101.0000", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRun run(quick_pager());
    run.bench.pager().words() = c.pager;
    ASSERT_EQ(run.run({"show", "--settings-only"}), 0) << run.err;
    nlohmann::json file = nlohmann::json::parse(run.out);
    const nlohmann::json held = file.at("frequency_digits");
    file["addresses"]["a"]["value"] = 3000;
    if (c.frequency) file["frequency_digits"] = c.frequency;
    const std::string path = file_of(file.dump(2));
    run.out.clear();
    EXPECT_EQ(run.run_checked({"program", "--from-pager", "--settings", path}, [] {}), c.status) << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find("'frequency_digits': 101.0000 MHz is out of the synthesizer's reach"), std::string::npos)
          << run.err;
      EXPECT_EQ(run.bench.pager().words(), c.pager);
      continue;
    }
    run.out.clear();
    ASSERT_EQ(run.run({"show", "--settings-only"}), 0) << run.err;
    const nlohmann::json after = nlohmann::json::parse(run.out);
    EXPECT_EQ(after.at("addresses").at("a").at("value"), 3000);
    EXPECT_EQ(after.at("frequency_digits"), held);
  }
}

// Every key of the file that contradicts the image is named in the one
// refusal. A whole show --json with a settable key edited, where there is
// no pager to compare with (--output), is pointed to show --settings-only.
TEST_F(SettingsFiles, EveryContradictingKeyIsNamedAtOnce) {
  const std::string hint =
      "; with no pager to compare with, the keys that follow from a setting hold what show --json wrote before the "
      "edit: show --settings-only makes a file of the settable keys alone";
  const std::string decide = " (without these keys, the other settings decide them)";
  struct Case {
    std::vector<std::pair<const char*, nlohmann::json>> edits;  // of the pager's show --json; none: a part file
    const char* part;
    bool output;
    std::string said;  // after "km7704: FILE: "
  };
  const Case cases[] = {
      {{{"/frequency_digits", "931.1625"}},
       nullptr,
       true,
       "'band_flag': the file says true, the image to be written holds false; 'frequency_mhz' 150.125 and "
       "'frequency_digits' \"931.1625\" are different frequencies; 'n_counter': the file says 10298, the image to be "
       "written holds 72781; 'r_counter': the file says 128, the image to be written holds 640; 'spf_word': the file "
       "says 188, the image to be written holds 184" +
           decide + hint},
      {{},
       R"({"spf_word": 0, "word_9": 1})",
       true,
       "'spf_word': the file says 0, the image to be written holds 184; 'word_9': the file says 1, the image to be "
       "written holds 43690" +
           decide},
      {{{"/n_counter", 5}, {"/word_9", 7}},
       nullptr,
       false,
       "'n_counter': the file says 5, the image to be written holds 10298; 'word_9': the file says 7, the image to be "
       "written holds 43690" +
           decide},
  };
  const Eeprom93C66::Words pager = programmed();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    CommandRun run(quick_pager());
    run.bench.pager().words() = pager;
    std::string text = c.part ? c.part : "";
    if (!c.part) {
      ASSERT_EQ(run.run({"show", "--json"}), 0) << run.err;
      nlohmann::json file = nlohmann::json::parse(run.out);
      for (const auto& [pointer, value] : c.edits) file[nlohmann::json::json_pointer(pointer)] = value;
      text = file.dump(2);
    }
    const std::string file = file_of(text);
    std::vector<std::string> args = {"program", "--settings", file};
    if (c.output) args.insert(args.end(), {"--output", path("out.bin")});
    EXPECT_EQ(run.run(args), 2);
    EXPECT_EQ(run.err, "km7704: " + file + ": " + c.said + "\n");
    EXPECT_FALSE(std::filesystem::exists(path("out.bin")));
    EXPECT_EQ(run.bench.pager().words(), pager);
  }
}

}  // namespace
