// The report commands on the virtual bench: show, of a pager file and of
// the pager, as text and as JSON.
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapters/pager_file.h"
#include "bench/eeprom_93c66.h"
#include "bench/virtual_bench.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/command_fixture.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

TEST_F(CommandsTest, ShowJsonOfTheDefaultImage) {
  ASSERT_FALSE(platform::save_pager_file(path("default.bin"), image_of([] {})));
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
    ASSERT_FALSE(platform::save_pager_file(path("image.bin"), w));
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

// show --settings-only: the settable keys alone, in the shape of show --json.
TEST_F(CommandsTest, ShowSettingsOnlyPrintsTheSettableKeys) {
  CommandRun run;
  run.bench.pager().words() = image_of([] { code.addressC = 2097151; });
  ASSERT_EQ(run.run({"show", "--settings-only"}), 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j, (nlohmann::json{
                   {"format", 1},
                   {"addresses",
                    {{"a", {{"value", 0}}}, {"b", {{"value", 0}}}, {"c", {{"value", 2097151}}}, {"d", {{"value", 0}}}}},
                   {"baud_rate", 1200},
                   {"antenna_set", 0},
                   {"polarity", "positive"},
                   {"language", "english"},
                   {"date_format", "mm-dd-yy"},
                   {"realert_s", 0},
                   {"frequency_digits", "931.1625"}}));
  CommandRun both;
  EXPECT_EQ(both.run({"show", "--json", "--settings-only"}), 2);
  EXPECT_EQ(both.err, "show takes --json or --settings-only, not both");  // a usage error, before any read
}

// ports on the bench: each port named bench:ADDRESS, once, on standard
// output; none of the kernel's fields, which the bench does not have; --json
// names them so too, with null for those fields.
TEST_F(CommandsTest, PortsOnTheBenchNamesItsPortsAndLeavesOutTheKernelsFields) {
  testing_support::CommandRun run;
  ASSERT_EQ(run.run({"--simulate", "ports"}), 0) << run.err;
  EXPECT_EQ(run.out,
            "bench:0x378: base 0x378, reached at 0x378: claimed; the adapter answers; a pager answers\n"
            "  the data register keeps what is written: yes\n"
            "bench:0x278: base 0x278, reached at 0x278: claimed; no adapter answers (a printer, or nothing connected)\n"
            "  the data register keeps what is written: yes\n"
            "bench:0x3BC: base 0x3BC, reached at 0x3BC: claimed; no adapter answers (a printer, or nothing connected)\n"
            "  the data register keeps what is written: yes\n");
  EXPECT_EQ(run.err, "");
  testing_support::CommandRun json;
  ASSERT_EQ(json.run({"--simulate", "ports", "--json"}), 0) << json.err;
  const auto report = nlohmann::json::parse(json.out);
  std::vector<std::string> devices;
  for (const auto& port : report["ports"]) {
    devices.push_back(port["device"]);
    for (const char* field : {"modes", "irq", "dma", "holder"}) EXPECT_TRUE(port[field].is_null()) << field;
  }
  EXPECT_EQ(devices, (std::vector<std::string>{"bench:0x378", "bench:0x278", "bench:0x3BC"}));
}

}  // namespace
