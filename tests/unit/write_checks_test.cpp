// What a write checks as it goes and after it: the verify reads every word
// twice and tells a weak cell (two reads that differ) from a word the pager
// did not take (two reads that agree on a wrong value), and the ready polls
// stop the write at the first word once the port is gone, whether it reads
// 0x00 or 0xFF, while no good write on any port speed, chip or back end
// is ever stopped.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "adapters/eeprom_chip.h"
#include "adapters/line_ports.h"
#include "adapters/pager_file.h"
#include "bench/eeprom_93c66.h"
#include "bench/virtual_bench.h"
#include "link/failed_transfer.h"
#include "platform/hex_text.h"
#include "record/image_layout.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/command_fixture.h"
#include "tests/unit/screen_texts.h"
#include "tests/unit/test_lines.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One write: a command line, or F1 on the screen where `args` is empty.
struct Written {
  int status;        // F1: 0 for "Write OK!", 1 for "Write Error!"
  std::string said;  // standard error, or F1's line after the screen
  Eeprom93C66::Words pager;
};

Written write_on(const bench::BenchConfig& config, const Eeprom93C66::Words& start,
                 const std::function<void(Eeprom93C66&)>& fault, const std::vector<std::string>& args) {
  if (args.empty()) {
    BenchRun run(config);
    run.bench.pager().words() = start;
    fault(run.bench.pager());
    last_failed_transfer.clear();
    run.run({0, kF1, kAck});
    const bool ok = run.keyboard.screens_at_reads().size() > 2 &&
                    run.keyboard.screens_at_reads()[2].row_text(20) == padded(kWriteOk);
    return {ok ? 0 : 1, last_failed_transfer, run.bench.pager().words()};
  }
  CommandRun run(config);
  run.bench.pager().words() = start;
  fault(run.bench.pager());
  const int status = run.run(args);
  return {status, run.err, run.bench.pager().words()};
}

// Every word of `image` complemented: a pager on which each word a write
// takes changes.
Eeprom93C66::Words complement(const Eeprom93C66::Words& image) {
  Eeprom93C66::Words w{};
  for (std::size_t n = 0; n < w.size(); ++n) w[n] = static_cast<std::uint16_t>(~image[n]);
  return w;
}

std::string weak_at(int word) { return kWeakCellText + std::to_string(word) + kWeakCellWhy; }

class WriteChecksTest : public CommandsTest {
 protected:
  struct Command {
    std::vector<std::string> args;  // none: F1 on the screen
    Eeprom93C66::Words image;       // what it writes
  };
  // The writes a port can cut short: `program` of Address A 99, `restore
  // --all-words` of image.bin (saved here to hold `image`) and F1.
  std::vector<Command> write_commands(const Eeprom93C66::Words& image) {
    EXPECT_FALSE(platform::save_pager_file(path("image.bin"), image));
    return {{{"program", "--address-a", "99"}, image_of([] { code.addressA = 99; })},
            {{"restore", "--all-words", path("image.bin")}, image},
            {{}, image_of([] {})}};
  }
};

// A cell that reads wrong in some read-outs and right in others is named as
// a weak cell, on the command line and after the screen; one that reads the
// same wrong value in both reads of the verify cannot be told from a word
// the pager did not take, and is named so.
TEST_F(WriteChecksTest, AWordWhoseTwoReadsDifferIsAWeakCellNotAWordThePagerRefused) {
  const auto image = random_words(11);
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), image));
  const auto programmed = image_of([] { code.addressA = 1234; });
  const std::vector<std::string> restore = {"restore", "--all-words", path("image.bin")};
  const std::vector<std::string> from_pager = {"program", "--from-pager", "--address-a", "99"};
  const std::vector<std::string> program = {"program", "--address-a", "99"};
  const std::vector<std::string> f1 = {};
  const std::string not_taken = std::string("the write failed: ") + kPagerDidNotTakeText + "; ";
  struct Case {
    const char* name;
    const std::vector<std::string>* args;
    int word;
    int times;  // read-outs of its bit that read wrong
    int after;  // read-outs of it that read right before them
    std::string says;
    bool write_protected = false;  // and the other words not taken
  };
  const std::vector<Case> cases = {
      {"restore, the first read of the verify wrong", &restore, 40, 1, 0, weak_at(40)},
      {"restore, the second read wrong", &restore, 40, 1, 1, weak_at(40)},
      {"restore, the password word", &restore, 16, 1, 0, weak_at(16)},
      {"restore, both reads wrong alike", &restore, 40, 2, 0, "the write failed: 1 word read back differently; "},
      // Its own double read (two read-outs) reads right; the verify's first
      // read does not.
      {"program --from-pager, its verify's first read wrong", &from_pager, 100, 1, 2, weak_at(100)},
      {"program --from-pager, both reads of its verify wrong", &from_pager, 100, 2, 2, not_taken},
      {"program, its verify's second read wrong", &program, 150, 1, 1, weak_at(150)},
      {"F1, its verify's first read wrong", &f1, 150, 1, 0, weak_at(150)},
      // Words that read the same wrong value twice were not taken, whatever
      // else reads two ways.
      {"F1 on a write-protected pager", &f1, 150, 1, 0, not_taken, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool restoring = c.args == &restore;
    const Written w = write_on(
        {}, restoring ? random_words(12) : programmed,
        [&](Eeprom93C66& e) {
          e.faults().flip = Eeprom93C66::BitFlip{c.word, 3, c.times, c.after};
          e.faults().write_protected = c.write_protected;
        },
        *c.args);
    EXPECT_EQ(w.status, 1);
    EXPECT_TRUE(has(w.said, c.says)) << w.said;
    EXPECT_FALSE(has(w.said, "verified")) << w.said;
    // The words were taken: the pager holds what was sent.
    if (restoring) {
      EXPECT_EQ(w.pager, image);
    }
    if (!restoring || c.times != 1) continue;
    // restore names the word with both its reads, but the password's values.
    const auto right = image[static_cast<std::size_t>(c.word)];
    const auto wrong = static_cast<std::uint16_t>(right ^ 0x0008);
    const std::string line = c.word == kPasswordSlot
                                 ? std::string("km7704: word 16 (the password) differs") + kWeakCellWhy + "\n"
                                 : "km7704: word " + std::to_string(c.word) + ": wrote " + platform::hex_word(right) +
                                       ", reads " + platform::hex_word(c.after == 0 ? wrong : right) + ", then " +
                                       platform::hex_word(c.after == 0 ? right : wrong) + "\n";
    EXPECT_TRUE(has(w.said, line)) << w.said;
    if (c.word == kPasswordSlot) {
      EXPECT_FALSE(has(w.said, platform::hex_word(right))) << w.said;
      EXPECT_FALSE(has(w.said, platform::hex_word(wrong))) << w.said;
    }
  }
}

// How many words the failure line says were sent.
int words_said_sent(const std::string& said) {
  std::smatch m;
  if (!std::regex_search(said, m, std::regex("; ([0-9]+) words? w(as|ere) sent"))) return -1;
  return std::stoi(m[1]);
}

// A port that goes away during a write, its registers reading 0x00 or 0xFF
// and dropping writes, with nothing reporting a failure: the write stops at
// the word it was on (the words sent are those the pager took, and perhaps
// the one it was sent when the port went), and says the port is gone.
TEST_F(WriteChecksTest, APortGoneStopsTheWriteAtTheFirstWordWhateverItReads) {
  const std::vector<Command> commands = write_commands(random_words(21));
  // At 10 ns an access the port goes during word 0's ready poll; 0x00 is
  // left out there, whose poll takes 2.5 million accesses to time out.
  struct Loss {
    std::uint8_t reads;
    std::uint64_t access_ns;
    long after;
  };
  const Loss losses[] = {{0x00, 1000, 9'000},   {0x00, 1000, 100'000}, {0xFF, 1000, 9'000},
                         {0xFF, 1000, 100'000}, {0xFF, 10, 9'000},     {0xFF, 10, 100'000}};
  for (const auto& [reads, access_ns, after] : losses)
    for (const Command& c : commands) {
      SCOPED_TRACE((c.args.empty() ? std::string("F1") : c.args[0]) + ", the port reading " + std::to_string(reads) +
                   " after " + std::to_string(after) + " accesses of " + std::to_string(access_ns) + " ns");
      bench::BenchConfig config;
      config.access_ns = access_ns;
      config.port_lost = bench::BenchConfig::PortLoss{after, reads};
      const auto start = complement(c.image);
      const Written w = write_on(
          config, start, [](Eeprom93C66&) {}, c.args);
      EXPECT_EQ(w.status, 1);
      EXPECT_TRUE(has(w.said, std::string("the write failed: ") + kAdapterSilentText + "; ")) << w.said;
      int taken = 0;  // up to the last word the pager took
      for (int n = 0; n < platform::kChipWords; ++n)
        if (w.pager[static_cast<std::size_t>(n)] != start[static_cast<std::size_t>(n)]) taken = n + 1;
      const int sent = words_said_sent(w.said);
      EXPECT_GE(sent, std::max(taken, 1)) << w.said;
      EXPECT_LE(sent, taken + 1) << w.said;
    }
}

// No good write is stopped where the first ready poll may find the cycle
// over (every other test writes with the bench's own cycle of 3 ms): a
// write cycle of the datasheets' shortest (0.1 ms) and one over before the
// first ready poll can sample it, on the bench at a printer port's speed
// and at 10 ns an access, and on GPIO lines.
TEST_F(WriteChecksTest, NoGoodWriteIsStoppedOnAnyPortSpeedChipOrBackEnd) {
  const std::vector<Command> commands = write_commands(random_words(31));
  // Each write cycle at the port speeds where its polls stay few.
  struct Speeds {
    std::uint64_t cycle_ns;
    std::vector<std::uint64_t> access_ns;
  };
  const Speeds speeds[] = {{100'000, {1000, 10}}, {1'000, {1000, 10}}};
  for (const auto& [cycle_ns, accesses] : speeds)
    for (const Command& c : commands) {
      for (const std::uint64_t access_ns : accesses) {
        SCOPED_TRACE((c.args.empty() ? std::string("F1") : c.args[0]) + ", a write cycle of " +
                     std::to_string(cycle_ns) + " ns, " + std::to_string(access_ns) + " ns an access");
        bench::BenchConfig config;
        config.access_ns = access_ns;
        config.write_cycle_ns = cycle_ns;
        const Written w = write_on(
            config, complement(c.image), [](Eeprom93C66&) {}, c.args);
        EXPECT_EQ(w.status, 0) << w.said;
        for (std::size_t n = 0; n < 198; ++n) ASSERT_EQ(w.pager[n], c.image[n]) << n;
      }
      if (c.args.empty()) continue;
      SCOPED_TRACE(c.args[0] + " on GPIO lines, a write cycle of " + std::to_string(cycle_ns) + " ns");
      const platform::LineMap map = platform::default_line_map(platform::LineBackend::kGpio);
      auto owned = std::make_unique<TestLines>(map);
      TestLines& lines = *owned;
      platform::LinePorts ports(std::move(owned), map);
      lines.chip.words() = complement(c.image);
      lines.chip.set_write_cycle_ns(cycle_ns);
      CommandRun run(ports, lines);
      EXPECT_EQ(run.run(c.args), 0) << run.err;
      for (std::size_t n = 0; n < 198; ++n) ASSERT_EQ(lines.chip.words()[n], c.image[n]) << n;
    }
}

}  // namespace
