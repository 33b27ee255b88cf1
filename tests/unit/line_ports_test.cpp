// The adapter's registers over lines: what each register access does to the
// lines, and the commands over them giving the same EEPROM words, files and
// output as on the bench's parallel port.
#include "adapters/line_ports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "adapters/adapter_lines.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/command_fixture.h"
#include "tests/unit/test_lines.h"

namespace {

using namespace testing_support;
using platform::AdapterLine;
using platform::LineMap;

constexpr std::uint16_t kData = platform::kFirstPortBase;
constexpr std::uint16_t kStatus = platform::kFirstPortBase + 1;

LineMap gpio_map(const char* lines = nullptr) {
  const LineMap defaults = platform::default_line_map(platform::LineBackend::kGpio);
  return lines ? *platform::parse_line_map(lines, defaults).map : defaults;
}

// The ports over test lines, and the lines themselves.
struct Rig {
  explicit Rig(const LineMap& map) : lines_owned(std::make_unique<TestLines>(map)), lines(*lines_owned) {
    ports = std::make_unique<platform::LinePorts>(std::move(lines_owned), map);
  }
  std::unique_ptr<TestLines> lines_owned;
  TestLines& lines;
  std::unique_ptr<platform::LinePorts> ports;
};

std::uint64_t bit(int line) { return std::uint64_t{1} << line; }

TEST(LinePorts, DataWritesMoveOnlyTheChangedLinesInOneStep) {
  Rig rig(gpio_map("en4=5"));  // cs=23, sk=24, di=17, en4=5
  auto& p = *rig.ports;
  struct Step {
    std::uint8_t value;
    long sets;             // set() calls so far
    std::uint64_t mask;    // the lines the last one moved
    std::uint64_t levels;  // and their levels
  };
  const Step steps[] = {
      {0x0C, 1, bit(23) | bit(24), bit(23) | bit(24)},  // CS and SK up together
      {0x0D, 2, bit(17), bit(17)},                      // DI alone
      {0x0D, 2, bit(17), bit(17)},                      // the same value moves nothing
      {0x2D, 2, bit(17), bit(17)},                      // en5 is not wired: kept in the copy only
      {0x19, 3, bit(23) | bit(5), bit(5)},              // CS down, en4 up
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.value));
    p.out(kData, s.value);
    EXPECT_EQ(rig.lines.sets, s.sets);
    EXPECT_EQ(rig.lines.last_set_mask, s.mask);
    EXPECT_EQ(rig.lines.last_set_levels, s.levels);
    const long gets = rig.lines.gets;
    EXPECT_EQ(p.in(kData), s.value);  // the copy, read at no cost
    EXPECT_EQ(rig.lines.gets, gets);
  }
  EXPECT_EQ(rig.lines.acquires, 1);  // outputs low at start, then moved
}

TEST(LinePorts, StatusCarriesDoAndTheLoopOtherAddressesReadFF) {
  struct Case {
    const char* lines;
    bool loop_broken;
    std::uint8_t data;
    std::uint8_t status;  // DO is high: no chip selected
  };
  const Case cases[] = {
      {nullptr, false, 0x00, 0x6F},  // no loop wired: bit 4 follows data bit 1
      {nullptr, false, 0x02, 0x7F},
      {"loop-out=5,loop-in=6", false, 0x00, 0x6F},
      {"loop-out=5,loop-in=6", false, 0x02, 0x7F},
      {"loop-out=5,loop-in=6", true, 0x02, 0x6F},  // a broken loop reads low
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines ? c.lines : "no loop");
    Rig rig(gpio_map(c.lines));
    rig.lines.loop_broken = c.loop_broken;
    rig.ports->out(kData, c.data);
    EXPECT_EQ(rig.ports->in(kStatus), c.status);
    EXPECT_EQ(rig.lines.gets, 1);
    for (const std::uint16_t other : {std::uint16_t{0x37A}, std::uint16_t{0x278}, std::uint16_t{0x279},
                                      std::uint16_t{0x3BC}, platform::kPicMaskRegister}) {
      rig.ports->out(other, 0x00);
      EXPECT_EQ(rig.ports->in(other), 0xFF);
    }
    EXPECT_EQ(rig.lines.gets, 1);
    EXPECT_EQ(rig.lines.sets, c.data && c.lines ? 1 : 0);  // loop-out moves only when wired
    EXPECT_TRUE(rig.ports->reaches(platform::kFirstPortBase));
    EXPECT_FALSE(rig.ports->reaches(0x278));
  }
}

TEST(LinePorts, ReleasedLinesAreTakenAgainAtTheLevelsOfTheCopy) {
  Rig rig(gpio_map());
  rig.ports->out(kData, 0x04);
  rig.ports->sync();
  EXPECT_FALSE(rig.lines.held);
  EXPECT_EQ(rig.ports->in(kData), 0x04);  // the copy, without the lines
  EXPECT_EQ(rig.lines.acquires, 1);
  rig.ports->in(kStatus);
  EXPECT_EQ(rig.lines.acquires, 2);
  EXPECT_EQ(rig.lines.levels, bit(23));  // CS as the copy has it
  rig.ports->release();
  rig.ports->release();
  EXPECT_EQ(rig.lines.releases, 2);
}

TEST(LinePorts, AFailedDriverMakesEveryAccessVoid) {
  Rig rig(gpio_map());
  rig.lines.fail_after = 2;
  rig.ports->out(kData, 0x04);  // acquire, set
  EXPECT_FALSE(rig.ports->failure());
  EXPECT_EQ(rig.ports->in(kStatus), 0xFF);  // the third access fails
  EXPECT_EQ(rig.ports->failure(), "test lines: the chip went away");
  EXPECT_EQ(rig.ports->in(kData), 0xFF);
  const long sets = rig.lines.sets;
  rig.ports->out(kData, 0x00);
  EXPECT_EQ(rig.lines.sets, sets);
}

// The commands on the bench's parallel port and over lines: the same
// status, output, files and EEPROM words, and no minimum time cut short.
class LinePortsCommands : public CommandsTest {};

TEST_F(LinePortsCommands, GiveTheSameWordsAsOnTheParallelPort) {
  struct Case {
    const char* lines;
    bool loop_broken;
    std::vector<std::string> args;
  };
  const std::string file = path("image.bin");
  const auto image = random_words(7);
  ASSERT_FALSE(platform::save_pager_file(file, image, false));
  const Case cases[] = {
      {nullptr, false, {"dump", path("dump.bin")}},
      {"loop-out=5,loop-in=6", false, {"dump", path("dump.bin")}},
      {nullptr, false, {"restore", file}},
      {"cs=2,sk=3,di=4,do=14", false, {"verify", file}},
      {nullptr, false, {"program", "--address-a", "1234567", "--baud", "1200"}},
      {"loop-out=5,loop-in=6", false, {"program", "--from-pager", "--address-b", "2000000"}},
      {"loop-out=5,loop-in=6", false, {"show"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.lines ? std::string(" ") + c.lines : ""));
    const auto start = random_words(3);
    std::filesystem::remove(path("dump.bin"));
    CommandRun on_bench;
    on_bench.bench.pager().words() = start;
    const int bench_status = on_bench.run(c.args);
    const auto bench_words = on_bench.bench.pager().words();
    const std::string bench_dump = std::filesystem::exists(path("dump.bin")) ? path("dump.bin") : "";
    std::vector<char> bench_bytes;
    if (!bench_dump.empty()) {
      std::ifstream raw(bench_dump, std::ios::binary);
      bench_bytes.assign(std::istreambuf_iterator<char>(raw), {});
      std::filesystem::remove(bench_dump);
    }

    Rig rig(gpio_map(c.lines));
    rig.lines.chip.words() = start;
    CommandRun on_lines(*rig.ports, rig.lines);
    EXPECT_EQ(on_lines.run(c.args), bench_status) << on_lines.err;
    EXPECT_EQ(on_lines.out, on_bench.out);
    EXPECT_EQ(on_lines.err, on_bench.err);
    EXPECT_EQ(rig.lines.chip.words(), bench_words);
    EXPECT_EQ(rig.lines.chip.timing_violations(), 0);
    EXPECT_FALSE(rig.lines.held);  // given back at the end
    if (!bench_bytes.empty()) {
      std::ifstream raw(path("dump.bin"), std::ios::binary);
      EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(raw), {}), bench_bytes);
    }
  }
}

TEST_F(LinePortsCommands, ABrokenLoopFindsNoAdapter) {
  Rig rig(gpio_map("loop-out=5,loop-in=6"));
  rig.lines.loop_broken = true;
  CommandRun run(*rig.ports, rig.lines);
  EXPECT_EQ(run.run({"dump", path("dump.bin")}), 1);
  EXPECT_NE(run.err.find("no adapter answers"), std::string::npos) << run.err;
}

}  // namespace
