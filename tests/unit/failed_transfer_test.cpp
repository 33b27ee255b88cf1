// Reads that are not reads and writes that did not finish: a DO line held
// low, a chip that reads 0x0000 in every word, and a port that goes away
// without an error (it reads 0x00 or 0xFF and drops writes). Each is refused
// with what stopped answering, on the command line and after the screen,
// and a write that failed names the words it sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "adapters/pager_file.h"
#include "bench/eeprom_93c66.h"
#include "bench/virtual_bench.h"
#include "link/failed_transfer.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/command_fixture.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The commands that read the pager, each with a file it may leave behind.
struct Reader {
  std::vector<std::string> args;
  bool makes_file;
  // The status of a read that failed: verify's trouble is 2, as cmp's.
  int failed_status() const { return args[0] == "verify" ? 2 : 1; }
};
class FailedReadTest : public CommandsTest {
 protected:
  std::vector<Reader> readers() {
    return {{{"dump", path("new.bin")}, true},
            {{"show"}, false},
            {{"verify", path("image.bin")}, false},
            {{"program", "--from-pager", "--address-a", "99"}, false}};
  }
};

// A DO wire that is broken or shorted low reads as 0x0000 in every word,
// twice alike; the presence READ sees DO low before the dummy bit, where no
// chip drives it, and refuses the pager before anything is read.
TEST_F(FailedReadTest, ADoLineHeldLowIsNoPagerAndWritesNoFile) {
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), random_words(3)));
  for (const Reader& r : readers()) {
    CommandRun run;
    run.bench.pager().faults().do_fault = Eeprom93C66::DoFault::kStuckLow;
    SCOPED_TRACE(r.args[0]);
    EXPECT_EQ(run.run(r.args), r.failed_status());
    EXPECT_EQ(run.err, std::string("km7704: ") + kDoLowText + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
  }
  CommandRun ports;
  ports.bench.pager().faults().do_fault = Eeprom93C66::DoFault::kStuckLow;
  EXPECT_EQ(ports.run({"ports"}), 1);
  EXPECT_TRUE(has(ports.out, std::string("0x378: claimed; the adapter answers; ") + kDoLowText + "\n")) << ports.out;
  EXPECT_FALSE(has(ports.out, "a pager answers"));
}

// A chip that answers its presence READ but reads 0x0000 in every word is
// what a DO line held low after the dummy bit gives: never a backup.
TEST_F(FailedReadTest, AReadOfAllZeroWordsIsRefused) {
  Eeprom93C66::Words zeros{};
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), zeros));
  for (const Reader& r : readers()) {
    if (r.args[0] == "program") continue;  // its read wants the marker word, which zeros never hold
    CommandRun run;
    run.bench.pager().words() = zeros;
    SCOPED_TRACE(r.args[0]);
    EXPECT_EQ(run.run(r.args), r.failed_status());
    EXPECT_EQ(run.err, std::string("km7704: the read failed: every word reads 0x0000; ") + kDoLowText + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
  }
}

// A port that goes away with every access still succeeding: the parport
// core answers 0x00 for a port removed, a PCIe card that is gone 0xFF.
// After the failed transfer the adapter's presence loop runs again and the
// command says it was the adapter or the port, not the pager; a write says
// how many words of which fields it sent and how to put the pager back.
TEST_F(CommandsTest, APortThatStopsAnsweringIsNamedAsTheCause) {
  ASSERT_FALSE(platform::save_pager_file(path("image.bin"), random_words(5)));
  struct Case {
    std::vector<std::string> args;
    long after;  // accesses before the port goes away
    bool writes;
  };
  const std::vector<Case> cases = {
      {{"dump", path("new.bin")}, 20'000, false},      {{"show"}, 20'000, false},
      {{"program", "--address-a", "99"}, 9'000, true}, {{"restore", "--all-words", path("image.bin")}, 9'000, true},
      {{"restore", path("image.bin")}, 20'000, false},  // during the reads before the write
  };
  for (const std::uint8_t reads : {0x00, 0xFF})
    for (const Case& c : cases) {
      bench::BenchConfig config;
      config.port_lost = bench::BenchConfig::PortLoss{c.after, reads};
      CommandRun run(config);
      SCOPED_TRACE(c.args[0] + " on a port that reads " + std::to_string(reads));
      EXPECT_EQ(run.run(c.args), 1);
      const std::string failed = c.writes ? "km7704: the write failed: " : "km7704: the read failed: ";
      EXPECT_EQ(run.err.substr(0, failed.size() + std::strlen(kAdapterSilentText)), failed + kAdapterSilentText);
      if (c.writes) {
        // A port that reads 0x00 shows busy at the ready poll, which times
        // out; one that reads 0xFF shows ready at its first sample, where no
        // write cycle ran, and its data register does not read back: the
        // write stops at the same word either way.
        EXPECT_TRUE(has(run.err, "; 3 words were sent (address A, address B)")) << run.err;
        EXPECT_TRUE(has(run.err, "), how many of them the pager took is not known; ")) << run.err;
        EXPECT_TRUE(has(run.err, kPutBackText)) << run.err;
      }
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);  // one line
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
    }
}

// The screen says "Read Error!" or "Write Error!" as before; the cause is
// kept for the line on standard error after the screen.
TEST(FailedTransferOnTheScreen, F1AndF4KeepTheCauseForTheLineAfterTheScreen) {
  const std::string kAllWordsSentUnknown =
      "; 198 words were sent (address A, address B, address C, address D, option word, word 9, frequency, marker "
      "word, synthesizer dividers and re-alert period, password, LCD words, message area, words 179 to 197), how "
      "many of them the pager took is not known; ";
  struct Case {
    const char* name;
    int key;
    std::function<void(bench::BenchConfig&, Eeprom93C66&)> fault;
    std::string note;  // the start of the line
  };
  const std::vector<Case> cases = {
      {"F4, DO held low", kF4,
       [](bench::BenchConfig&, Eeprom93C66& e) { e.faults().do_fault = Eeprom93C66::DoFault::kStuckLow; },
       std::string("F4: the read failed: ") + kDoLowText},
      {"F4, no pager", kF4, [](bench::BenchConfig& c, Eeprom93C66&) { c.pager = false; },
       std::string("F4: the read failed: ") + kNoPagerText},
      {"F4, the card gone (0xFF)", kF4,
       [](bench::BenchConfig& c, Eeprom93C66&) {
         c.port_lost = bench::BenchConfig::PortLoss{20'000, 0xFF};
       },
       std::string("F4: the read failed: ") + kAdapterSilentText},
      {"F1, the port gone (0x00)", kF1,
       [](bench::BenchConfig& c, Eeprom93C66&) {
         c.port_lost = bench::BenchConfig::PortLoss{9'000, 0x00};
       },
       std::string("F1: the write failed: ") + kAdapterSilentText +
           "; 3 words were sent (address A, address B), how many of them the pager took is not known; " + kPutBackText},
      // F1 sends before it asks for the pager, and DO held high by its
      // pull-up reads ready at every poll: no pager and a broken DO wire
      // (the chip behind it took word 0) look alike, and both name the words.
      {"F1, no pager", kF1, [](bench::BenchConfig& c, Eeprom93C66&) { c.pager = false; },
       std::string("F1: the write failed: ") + kNoPagerText + kAllWordsSentUnknown + kPutBackText},
      {"F1, DO held high (a broken wire)", kF1,
       [](bench::BenchConfig&, Eeprom93C66& e) { e.faults().do_fault = Eeprom93C66::DoFault::kStuckHigh; },
       std::string("F1: the write failed: ") + kNoPagerText + kAllWordsSentUnknown + kPutBackText},
      {"F1, DO held low: the first ready poll times out", kF1,
       [](bench::BenchConfig&, Eeprom93C66& e) { e.faults().do_fault = Eeprom93C66::DoFault::kStuckLow; },
       std::string("F1: the write failed: ") + kPagerDidNotTakeText + "; 1 word was sent (address A); " + kPutBackText},
      {"F1, a pager that never finishes a write cycle", kF1,
       [](bench::BenchConfig&, Eeprom93C66& e) { e.faults().never_ready = true; },
       std::string("F1: the write failed: ") + kPagerDidNotTakeText + "; 1 word was sent (address A); " + kPutBackText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench::BenchConfig config;
    Eeprom93C66 probe;
    c.fault(config, probe);
    BenchRun run(config);
    run.bench.pager().faults() = probe.faults();
    last_failed_transfer.clear();
    run.run({0, c.key, kAck});
    const char* result = c.key == kF4 ? kReadError : kWriteError;
    ASSERT_EQ(run.keyboard.screens_at_reads().size(), 4u);
    EXPECT_EQ(run.keyboard.screens_at_reads()[2].row_text(20), padded(result));
    EXPECT_EQ(last_failed_transfer, c.note);
  }
  BenchRun good;  // a transfer that succeeds leaves nothing to say
  last_failed_transfer = "F1: the write failed: before";
  good.run({0, kF1, kAck});
  EXPECT_EQ(last_failed_transfer, "");
}

// A failed F1 that sent words may have changed the pager: its note is said
// after the screen whatever fails after it, each such write in order with
// its words, then the last failed transfer; only an F1 that writes and
// verifies the whole image again ends them.
TEST(FailedTransferOnTheScreen, AFailedWriteThatSentWordsIsSaidWhateverFollows) {
  const std::string gone_write = std::string("F1: the write failed: ") + kAdapterSilentText +
                                 "; 3 words were sent (address A, address B), how many of them the pager took is "
                                 "not known; " +
                                 kPutBackText;
  bench::BenchConfig port_lost;
  port_lost.port_lost = bench::BenchConfig::PortLoss{9'000, 0x00};
  {
    SCOPED_TRACE("F1 then F4, both failing");
    BenchRun run(port_lost);
    clear_screen_transfer_notes();
    run.run({0, kF1, kAck, 0, kF4, kAck});
    EXPECT_EQ(screen_transfer_lines(),
              (std::vector<std::string>{gone_write, std::string("F4: the read failed: ") + kAdapterSilentText}));
  }
  {
    SCOPED_TRACE("F1 twice, both failing");
    BenchRun run(port_lost);
    clear_screen_transfer_notes();
    run.run({0, kF1, kAck, 0, kF1, kAck});
    const std::vector<std::string> lines = screen_transfer_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], gone_write);
    EXPECT_EQ(lines[1].rfind(std::string("F1: the write failed: ") + kAdapterSilentText, 0), 0u) << lines[1];
    EXPECT_TRUE(has(lines[1], " sent (address A")) << lines[1];
    EXPECT_TRUE(has(lines[1], kPutBackText)) << lines[1];
  }
  {
    SCOPED_TRACE("a good F1, a failing one, a good F4, a good F1");
    BenchRun run;
    clear_screen_transfer_notes();
    std::vector<std::vector<std::string>> seen;
    std::vector<int> keys = {0, kF1, kAck};
    const auto then = [&keys](const std::vector<int>& more) { keys.insert(keys.end(), more.begin(), more.end()); };
    then(run.keyboard.between_keys([&run] { run.bench.pager().faults().do_fault = Eeprom93C66::DoFault::kStuckLow; }));
    then({0, kF1, kAck});
    then(run.keyboard.between_keys([&] {
      seen.push_back(screen_transfer_lines());
      run.bench.pager().faults().do_fault = Eeprom93C66::DoFault::kNone;
    }));
    then({0, kF4, kAck});
    then(run.keyboard.between_keys([&] { seen.push_back(screen_transfer_lines()); }));
    then({0, kF1, kAck});
    then(run.keyboard.between_keys([&] { seen.push_back(screen_transfer_lines()); }));
    run.run(keys);
    const std::string do_low_write =
        std::string("F1: the write failed: ") + kPagerDidNotTakeText + "; 1 word was sent (address A); " + kPutBackText;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::vector<std::string>{do_low_write});
    EXPECT_EQ(seen[1], std::vector<std::string>{do_low_write});  // the good F4 ends nothing
    EXPECT_EQ(seen[2], std::vector<std::string>{});              // the good F1 wrote the whole image
  }
}

}  // namespace
