// program --batch on the virtual bench: pager after pager, and its log.
#include "cli/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/eeprom_93c66.h"
#include "bench/virtual_bench.h"
#include "cli/backend.h"
#include "cli/batch_log.h"
#include "cli/options.h"
#include "cli/session.h"
#include "cli/voice.h"
#include "platform/real_clock.h"
#include "platform/signals.h"
#include "record/image_layout.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/command_fixture.h"

namespace {

using namespace testing_support;
using bench::Eeprom93C66;

// A technician's bench: each pager in for `in_ms`, out for a second, then the next.
bench::BenchConfig swapping(std::uint64_t in_ms = 1500) {
  bench::BenchConfig config;
  config.pager_in_ns = in_ms * 1'000'000;
  config.pager_out_ns = 1'000'000'000;
  config.write_cycle_ns = 10'000;
  return config;
}

std::uint32_t address_a_of(const Eeprom93C66::Words& w) { return decode_address(w[0], w[1]); }

// The bench's clock, with a stop request (SIGINT) once `at_ns` of bench
// time has passed in the waits between polls: a batch that would wait for
// ever ends there.
class StopLater : public platform::Clock {
 public:
  StopLater(bench::VirtualBench& b, std::uint64_t at_ns) : bench_(b), at_ns_(at_ns) {}
  std::uint64_t now_ns() override { return bench_.now_ns(); }
  void delay_ms(unsigned ms) override {
    bench_.delay_ms(ms);
    if (!raised_ && bench_.now_ns() >= at_ns_) raised_ = ::raise(SIGINT) == 0;
  }
  void hold_ns(std::uint32_t ns) override { bench_.hold_ns(ns); }

 private:
  bench::VirtualBench& bench_;
  std::uint64_t at_ns_;
  bool raised_ = false;
};

std::vector<std::string> rows_of(const std::string& path) {
  std::ifstream log(path);
  std::vector<std::string> rows;
  for (std::string line; std::getline(log, line);) rows.push_back(line);
  return rows;
}

// A batch on the bench, the pager swapped for a new one between pagers: a
// row for each pager, consecutive addresses, and every pager holds its
// address; a pager that fails is logged so, and its address goes to the next.
TEST_F(CommandsTest, ABatchProgramsPagerAfterPagerWithConsecutiveAddresses) {
  bench::BenchConfig swaps;
  swaps.pager_in_ns = 1'500'000'000;
  swaps.pager_out_ns = 1'000'000'000;  // out long enough to count as taken out (half a second)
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
  EXPECT_EQ(rows[0],
            "time_utc,result,address_a,address_b,address_c,address_d,"
            "frequency,before_a,before_b,before_c,before_d,language,reason");
  EXPECT_NE(rows[1].find(",failed,1000,0,0,0,931.1625,,,,,spanish"), std::string::npos) << rows[1];
  for (int k = 2; k <= 10; ++k) {  // C given as 0 (not used) stays 0 on every pager
    const std::string want = ",ok," + std::to_string(1000 + 3 * (k - 2)) + ",0,0,0,";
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

// An address given as 0 is not used, on every pager of a batch, whether
// typed or from a settings file (show --settings-only writes one for each
// address a pager does not use): only the used addresses step. Address A
// tells the pagers apart, so a batch without one is refused.
TEST_F(CommandsTest, ABatchKeepsAnAddressNotUsedNotUsedOnEveryPager) {
  {
    std::ofstream(path("settings.json")) << R"({"format": 1, "addresses": {"a": {"value": 100}, "b": {"value": 0},
                                                 "c": {"value": 0}, "d": {"value": 0}}})";
  }
  struct Case {
    std::vector<std::string> args;
    std::uint32_t b, c, d;  // of each pager: 0, or the first pager's, stepped by one a pager
  };
  const Case cases[] = {
      {{"--address-a", "100", "--address-b", "0"}, 0, 0, 0},
      {{"--address-a", "100", "--address-b", "0", "--address-c", "500"}, 0, 500, 0},
      {{"--settings", path("settings.json")}, 0, 0, 0},
      {{"--settings", path("settings.json"), "--address-d", "2000000"}, 0, 0, 2000000},
  };
  for (const Case& c : cases) {
    CommandRun run(swapping());
    std::filesystem::remove(path("b.csv"));
    std::vector<std::string> args = {"program", "--batch", "3", "--log", path("b.csv")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(run.run(args), 0) << c.args[1] << run.err;
    auto pagers = run.bench.pagers_taken_out();
    pagers.push_back(run.bench.pager().words());
    ASSERT_EQ(pagers.size(), 3u) << c.args[1];
    const auto rows = rows_of(path("b.csv"));
    ASSERT_EQ(rows.size(), 4u) << c.args[1];
    for (std::uint32_t k = 0; k < 3; ++k) {
      const auto& w = pagers[k];
      const auto at = [k](std::uint32_t first) { return first == 0 ? 0 : first + k; };
      EXPECT_EQ(address_a_of(w), 100 + k) << c.args[1] << " pager " << k;
      const std::uint32_t want[] = {at(c.b), at(c.c), at(c.d)};
      for (int n = 1; n < 4; ++n) {
        EXPECT_EQ(decode_address(w[2 * n], w[2 * n + 1]), want[n - 1]) << c.args[1] << " pager " << k << " " << n;
        EXPECT_EQ((w[2 * n] & kAddressEnable) != 0, want[n - 1] != 0) << c.args[1] << " pager " << k << " " << n;
      }
      const std::string logged = ",ok," + std::to_string(100 + k) + "," + std::to_string(want[0]) + "," +
                                 std::to_string(want[1]) + "," + std::to_string(want[2]) + ",";
      EXPECT_NE(rows[k + 1].find(logged), std::string::npos) << c.args[1] << " " << rows[k + 1];
    }
  }
  CommandRun none(swapping());
  EXPECT_EQ(none.run({"program", "--batch", "2", "--address-a", "0"}), 2);
  EXPECT_NE(none.err.find("--batch needs --address-a from 8 to 2097151, the first address of the batch: 0 is not used"),
            std::string::npos)
      << none.err;
  EXPECT_EQ(none.bench.pager().words()[0], 0xFFFF) << "a refused batch wrote the pager";
}

// A long batch on the bench: the bench keeps only the last pagers taken
// out (so that a batch of thousands stays the size it was), each as it was
// given its address, and counts them all.
TEST_F(CommandsTest, ALongBatchKeepsOnlyTheLastPagersTakenOut) {
  constexpr std::uint32_t kPagers = bench::VirtualBench::kKeptPagers + 4;
  CommandRun run(swapping());
  ASSERT_EQ(run.run({"-q", "program", "--batch", std::to_string(kPagers), "--address-a", "1000"}), 0) << run.err;
  EXPECT_EQ(run.bench.pagers_taken_out_count(), kPagers - 1);
  const auto& kept = run.bench.pagers_taken_out();
  ASSERT_EQ(kept.size(), bench::VirtualBench::kKeptPagers);
  const std::uint32_t first = 1000 + (kPagers - 1) - static_cast<std::uint32_t>(kept.size());
  for (std::size_t n = 0; n < kept.size(); ++n) EXPECT_EQ(address_a_of(kept[n]), first + n) << n;
  EXPECT_EQ(address_a_of(run.bench.pager().words()), 1000 + kPagers - 1);
}

// The log's time column is the time in UTC, whatever the local zone, in the
// form a spreadsheet reads as a date and time: no offset after it.
TEST_F(CommandsTest, TheLogTimeIsUtcWithoutAnOffset) {
  const char* zone = std::getenv("TZ");
  const std::string saved = zone ? zone : "";
  ::setenv("TZ", "IST-5:30", 1);  // a zone far from UTC, half an hour off
  ::tzset();
  const auto utc_now = [] {
    char s[32];
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(s);
  };
  const std::string before = utc_now();
  CommandRun run(swapping());
  const int status = run.run({"program", "--batch", "1", "--address-a", "1000", "--log", path("times.csv")});
  const std::string after = utc_now();
  if (zone)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  ASSERT_EQ(status, 0) << run.err;
  const auto rows = rows_of(path("times.csv"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].substr(0, rows[0].find(',')), "time_utc");
  const std::string time = rows[1].substr(0, rows[1].find(','));
  EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << time;
  EXPECT_LE(before, time);
  EXPECT_LE(time, after);
}

// A contact lost for a moment after pager 1 is written: shorter than the
// half second that takes a pager out, it is no pager change; longer, the
// same pager comes back holding the address it was given, and is not
// written again. Either way pager 1 keeps 1000 and the next pager gets 1001.
TEST_F(CommandsTest, AContactLostForAMomentIsNoNewPager) {
  struct Case {
    std::uint64_t lost_ms;
    bool seen_again;
  };
  for (const Case& t : {Case{150, false}, Case{700, true}}) {
    bench::BenchConfig config = swapping(3000);
    config.contact_lost_at_ns = 1'000'000'000;  // pager 1 is written by then
    config.contact_lost_ns = t.lost_ms * 1'000'000;
    CommandRun run(config);
    const std::string log = path("contact.csv");
    std::filesystem::remove(log);
    ASSERT_EQ(run.run({"program", "--batch", "2", "--address-a", "1000", "--log", log}), 0) << run.err;
    ASSERT_EQ(run.bench.pagers_taken_out().size(), 1u) << t.lost_ms;
    EXPECT_EQ(address_a_of(run.bench.pagers_taken_out()[0]), 1000u) << t.lost_ms;
    EXPECT_EQ(address_a_of(run.bench.pager().words()), 1001u) << t.lost_ms;
    EXPECT_EQ(rows_of(log).size(), 3u) << t.lost_ms;
    EXPECT_EQ(run.err.find("km7704: this is pager 1 of 2 again: it holds address A 1000, which it was given; not "
                           "written again; take it out\n") != std::string::npos,
              t.seen_again)
        << run.err;
  }
}

// A batch ends with its last pager still in the adapter: after the last of
// its count, or when the next address would pass 2097151, which is a batch
// short of its count (status 1).
TEST_F(CommandsTest, ABatchEndsWithItsLastPagerIn) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* last_line;
    std::uint32_t last_address;
    std::size_t taken_out;
  };
  const Case cases[] = {
      {{"--batch", "1", "--address-a", "1000"}, 0, "km7704: batch: 1 programmed, 0 failed\n", 1000, 0},
      {{"--batch", "2", "--address-a", "1000"}, 0, "km7704: batch: 2 programmed, 0 failed\n", 1001, 1},
      {{"--batch", "3", "--address-a", "2097150"},
       1,
       "km7704: batch: 2 programmed, 0 failed\n"
       "km7704: the batch ended short, 2 of 3 pagers programmed: the next address A would pass 2097151\n",
       2097151,
       1},
  };
  for (const Case& t : cases) {
    CommandRun run(swapping());
    std::vector<std::string> args = {"program"};
    args.insert(args.end(), t.args.begin(), t.args.end());
    EXPECT_EQ(run.run(args), t.status) << run.err;
    const std::string tail(t.last_line);
    EXPECT_TRUE(run.err.size() >= tail.size() && run.err.substr(run.err.size() - tail.size()) == tail) << run.err;
    EXPECT_TRUE(run.bench.pager_connected()) << t.args[1];
    EXPECT_EQ(address_a_of(run.bench.pager().words()), t.last_address) << t.args[1];
    EXPECT_EQ(run.bench.pagers_taken_out().size(), t.taken_out) << t.args[1];
  }
}

// The log on a full disk: a row that does not fit whole (none of it, or
// part of it) leaves the file as it was, and the batch stops saying what
// the pager in the adapter holds.
TEST_F(CommandsTest, ALogRowThatDoesNotFitLeavesOnlyWholeRows) {
  for (const off_t room : {0, 20}) {
    const std::string log = path("full.csv");
    std::filesystem::remove(log);
    {
      CommandRun first(swapping());
      ASSERT_EQ(first.run({"program", "--batch", "1", "--address-a", "8", "--log", log}), 0) << first.err;
    }
    const auto before = static_cast<off_t>(std::filesystem::file_size(log));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = static_cast<rlim_t>(before + room);  // the disk is full after `room` more bytes
    const auto xfsz = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CommandRun run(swapping());
    const int status = run.run({"program", "--batch", "3", "--address-a", "2000", "--log", log});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, xfsz);
    EXPECT_EQ(status, 1) << run.err;
    EXPECT_EQ(static_cast<off_t>(std::filesystem::file_size(log)), before) << room;
    EXPECT_EQ(rows_of(log).size(), 2u) << room;
    EXPECT_NE(run.err.find("the row is not in the file; the batch stops: the pager in the adapter holds address A "
                           "2000 (written and verified); start the next batch at address A 2001\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(address_a_of(run.bench.pager().words()), 2000u);
    EXPECT_TRUE(run.bench.pagers_taken_out().empty()) << room;
  }
}

// Standard error into a pipe whose reader goes away while pager 1 is
// written: the batch is not killed but ends after that pager, as for
// Ctrl+C, with the pager file saved.
TEST_F(CommandsTest, AClosedPipeEndsTheBatchAfterTheCurrentPager) {
  // Closes the pipe's reading end, after taking what is in it, once the
  // pager's first word has been written.
  class ReaderLeaves : public platform::PortObserver {
   public:
    ReaderLeaves(bench::VirtualBench& b, int fd) : bench_(b), fd_(fd) {}
    void access(char, int, std::uint16_t, std::uint16_t) override {
      if (fd_ < 0 || bench_.pager().words()[0] == 0xFFFF) return;
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
      ::close(fd_);
      fd_ = -1;
    }
    std::string said;

   private:
    bench::VirtualBench& bench_;
    int fd_;
  };
  bench::VirtualBench bench(swapping());
  bench.keep_pager_in(path("pager.bin"), true);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  ReaderLeaves reader(bench, fds[0]);
  std::vector<std::string> args = {"km7704", "program", "--batch", "3", "--address-a", "1000"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  const auto parsed = cli::parse_options(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(parsed.options);
  reset_working_record();
  platform::clear_pending_signal();
  std::FILE* err = ::fdopen(fds[1], "w");
  std::setvbuf(err, nullptr, _IONBF, 0);
  std::FILE* out = std::tmpfile();
  cli::Voice voice(err);
  const auto backend = cli::Backend::borrow(bench, bench, &reader);
  const int status = cli::run_command_on(*backend, *parsed.options, out, voice).status;
  std::fclose(err);
  std::fclose(out);
  platform::clear_pending_signal();
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
  EXPECT_EQ(status, 128 + SIGPIPE);
  EXPECT_NE(reader.said.find("km7704: put pager 1 of 3 in\n"), std::string::npos) << reader.said;
  EXPECT_EQ(address_a_of(bench.pager().words()), 1000u);
  EXPECT_TRUE(bench.pagers_taken_out().empty());
  EXPECT_EQ(address_a_of(file_words(path("pager.bin"))), 1000u);
}

// --from-pager in a batch on pagers that do not read (erased): none is
// written, and each is counted as failed.
TEST_F(CommandsTest, ABatchFromThePagerWritesNoPagerThatDoesNotRead) {
  CommandRun run(swapping());
  EXPECT_EQ(run.run({"program", "--batch", "2", "--from-pager", "--address-a", "5000"}), 1) << run.err;
  EXPECT_NE(run.err.find("km7704: pager 1 of 2 FAILED: the pager did not read: its marker word is missing or two reads "
                         "differ, so it was not written; address A 5000 goes to the next pager; take it out\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("km7704: batch: 0 programmed, 2 failed\n"), std::string::npos) << run.err;
  auto pagers = run.bench.pagers_taken_out();
  pagers.push_back(run.bench.pager().words());
  ASSERT_EQ(pagers.size(), 2u);
  for (const auto& words : pagers) EXPECT_EQ(words, Eeprom93C66().words());
}

// --from-pager in a batch: each pager keeps what it held (frequency,
// language, re-alert, baud) and gets only its address, as program
// --from-pager writes a single pager.
TEST_F(CommandsTest, ABatchFromThePagerKeepsWhatEachPagerHeld) {
  CommandRun maker;
  ASSERT_EQ(maker.run({"program", "--address-a", "4321", "--frequency", "450.0000", "--language", "spanish",
                       "--realert", "60", "--baud", "1200"}),
            0)
      << maker.err;
  const Eeprom93C66::Words held = maker.bench.pager().words();
  bench::BenchConfig config = swapping();
  config.new_pager_words = held;
  CommandRun run(config);
  ASSERT_EQ(run.run({"program", "--batch", "2", "--from-pager", "--address-a", "5000"}), 0) << run.err;
  auto pagers = run.bench.pagers_taken_out();
  pagers.push_back(run.bench.pager().words());
  ASSERT_EQ(pagers.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(address_a_of(pagers[k]), 5000u + k);
    for (std::size_t n = 2; n < held.size(); ++n)  // word 9 becomes the SPF word as read, as program --from-pager does
      EXPECT_EQ(pagers[k][n], held[n == 9 ? 8 : n]) << "pager " << k << " word " << n;
  }
}

// A port that goes away without an error (the parport core's 0x00, a lost
// card's 0xFF) fails every pager after it: the batch stops on the first, says
// why and what was sent, and does not wait for pagers on a dead port.
TEST_F(CommandsTest, ABatchStopsWhenItsPortStopsAnswering) {
  for (const std::uint8_t reads : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    bench::BenchConfig config = swapping();
    config.port_lost = bench::BenchConfig::PortLoss{20'000, reads};
    CommandRun run(config);
    EXPECT_EQ(run.run({"program", "--batch", "3", "--address-a", "100"}), 1) << run.err;
    EXPECT_NE(run.err.find("pager 1 of 3: the write failed: the adapter or the port stopped answering"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("put pager 2 of 3 in"), std::string::npos) << run.err;
  }
}

// The bench's port gone without an error from `at_ns` of bench time on:
// every read gives `reads` (a card gone 0xFF, a port removed 0x00), and
// no write reaches the bench.
class PortGoneLater : public platform::PortIo {
 public:
  PortGoneLater(bench::VirtualBench& b, std::uint64_t at_ns, std::uint8_t reads)
      : bench_(b), at_ns_(at_ns), reads_(reads) {}
  std::uint8_t in(std::uint16_t address) override { return bench_.now_ns() >= at_ns_ ? reads_ : bench_.in(address); }
  void out(std::uint16_t address, std::uint8_t value) override {
    if (bench_.now_ns() < at_ns_) bench_.out(address, value);
  }

 private:
  bench::VirtualBench& bench_;
  std::uint64_t at_ns_;
  std::uint8_t reads_;
};

// A port or an adapter that stops answering while the batch waits between
// pagers, for pager 1 to be taken out or for pager 2 to be put in: the
// presence loop finds it, and the batch stops with its summary and why,
// instead of waiting for ever on a dead port (a card gone reads as no
// pager) or saying DO stays low (as a port removed reads).
TEST_F(CommandsTest, ABatchStopsWhenItsPortStopsAnsweringBetweenPagers) {
  struct Case {
    std::uint64_t gone_ns;  // pager 1 is written by 1 s, out at 1.5 s, counted out at 2 s
    const char* waiting;
  };
  const Case cases[] = {{1'200'000'000, "pager 1 of 2 to be taken out"}, {2'200'000'000, "pager 2 of 2 to be put in"}};
  for (const Case& t : cases) {
    for (const std::uint8_t reads : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      bench::VirtualBench bench(swapping());
      StopLater clock(bench, 20'000'000'000);  // without the loop the batch would wait until stopped
      PortGoneLater ports(bench, t.gone_ns, reads);
      CommandRun run(ports, clock);
      const std::string name = std::string(t.waiting) + ", reads " + std::to_string(reads);
      EXPECT_EQ(run.run({"program", "--batch", "2", "--address-a", "1000"}), 1) << name << "\n" << run.err;
      const std::string summary = "km7704: batch: 1 programmed, 0 failed\n";
      const std::string why = "km7704: while the batch waited for " + std::string(t.waiting) +
                              ": the adapter or the port stopped answering (cable, card, power); the batch stops\n";
      const auto at = run.err.find(summary);
      EXPECT_NE(at, std::string::npos) << name << "\n" << run.err;
      EXPECT_EQ(run.err.find(why), at + summary.size()) << name << "\n" << run.err;
      EXPECT_EQ(run.err.find("DO stays low"), std::string::npos) << name << "\n" << run.err;
      EXPECT_EQ(address_a_of(bench.pagers_taken_out().empty() ? bench.pager().words() : bench.pagers_taken_out()[0]),
                1000u)
          << name;
    }
  }
}

// The simulator as the command line opens it: a batch waiting for a pager
// that is never taken out sleeps between its polls, as on a real port,
// instead of spinning; a stop request ends the wait.
TEST_F(CommandsTest, ABatchWaitingOnTheSimulatorSleepsBetweenPolls) {
  std::vector<std::string> args = {"km7704", "--simulate", "program", "--batch", "2", "--address-a", "1000"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  const auto parsed = cli::parse_options(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(parsed.options);
  std::FILE* err = std::tmpfile();
  std::FILE* out = std::tmpfile();
  cli::Voice voice(err);
  const auto backend = cli::Backend::open(*parsed.options, voice);
  ASSERT_TRUE(backend);
  ASSERT_NE(backend->bench(), nullptr);
  // The machine's clock under the bench, counting the delays that reach it:
  // a wait that sleeps hands its delays on; one that spins never does.
  struct CountingClock : platform::Clock {
    platform::RealClock real;
    int delays = 0;
    std::uint64_t now_ns() override { return real.now_ns(); }
    void delay_ms(unsigned ms) override {
      ++delays;
      real.delay_ms(ms);
    }
    void hold_ns(std::uint32_t ns) override { real.hold_ns(ns); }
  } machine;
  backend->bench()->use_real_clock(&machine);
  reset_working_record();
  platform::clear_pending_signal();
  std::thread stop([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(::getpid(), SIGINT);
  });
  const int status = cli::run_command_on(*backend, *parsed.options, out, voice).status;
  stop.join();
  std::fclose(err);
  std::fclose(out);
  platform::clear_pending_signal();
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_GT(machine.delays, 0) << "the wait for a pager never slept";
}

// A DO line held low while the batch waits for a pager: no pager could ever
// answer, so the batch says once (with -q too) that DO stays low and what to
// check, keeps waiting, and a stop request ends the wait with nothing written.
TEST_F(CommandsTest, ABatchWaitingWithDoLowSaysSoOnceAndKeepsWaiting) {
  for (const bool quiet : {false, true}) {
    bench::VirtualBench bench;  // one pager, in all the while
    bench.pager().faults().do_fault = Eeprom93C66::DoFault::kStuckLow;
    StopLater clock(bench, 10'000'000'000);
    CommandRun run(bench, clock);
    std::vector<std::string> args = {"program", "--batch", "2", "--address-a", "1000"};
    if (quiet) args.insert(args.begin(), "-q");
    EXPECT_EQ(run.run(args), 128 + SIGINT) << run.err;
    const std::string line = "km7704: DO stays low: check the cable; ";
    const auto first = run.err.find(line);
    EXPECT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(line, first + 1), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("put pager 1 of 2 in") == std::string::npos, quiet) << run.err;
    EXPECT_EQ(bench.pager().words(), Eeprom93C66().words());
    EXPECT_TRUE(bench.pagers_taken_out().empty());
  }
}

// A contact that comes and goes on a pager left in the adapter: from
// `from_ns` of bench time on, each READ of the words that tell pagers apart
// has one bit wrong, a different one at every read (the presence READ
// stops before the data and is not touched).
class UnsteadyContact : public platform::PortIo {
 public:
  UnsteadyContact(bench::VirtualBench& b, std::uint64_t from_ns) : bench_(b), from_ns_(from_ns) {}
  std::uint8_t in(std::uint16_t address) override {
    auto& flip = bench_.pager().faults().flip;
    if (bench_.now_ns() >= from_ns_ && (!flip || flip->times == 0)) {
      constexpr int kWords[] = {0, 1, 2, 3, 16};
      flip = Eeprom93C66::BitFlip{kWords[random_() % 5], static_cast<int>(random_() % 16), 1};
    }
    return bench_.in(address);
  }
  void out(std::uint16_t address, std::uint8_t value) override { bench_.out(address, value); }

 private:
  bench::VirtualBench& bench_;
  std::uint64_t from_ns_;
  std::mt19937 random_{26};
};

// Pager 1 written, the batch waits for it to be taken out: a pager swapped
// for a new one quicker than the half second that counts as taken out is
// seen by what it holds, and is the next pager; one that holds what pager 1
// was given cannot be told from it (the batch waits on); a pager left in
// that reads differently at every read is said once, and not written.
TEST_F(CommandsTest, APagerSwappedWithinTheSettlingTimeIsTheNextPager) {
  CommandRun maker;
  ASSERT_EQ(maker.run({"program", "--address-a", "1000"}), 0) << maker.err;
  const Eeprom93C66::Words given_1000 = maker.bench.pager().words();
  struct Case {
    const char* name;
    std::uint64_t out_ms;  // the bench's swap: out this long; 0: no swaps
    bool identical;        // each new pager holds what pager 1 is given
    bool unsteady;         // pager 1, left in, reads differently at every read
    int status;
    std::vector<std::uint32_t> addresses;  // address A of each pager, the one in the adapter last
    std::vector<std::string> said, not_said;
  };
  const std::string another = "km7704: another pager is in the adapter (it does not hold what the last one held): ";
  const std::string unsteady =
      "km7704: the pager in the adapter does not read the same twice: check that it is seated; the batch waits for "
      "it to be taken out\n";
  const Case cases[] = {
      {"erased pagers swapped in 0.2 s",
       200,
       false,
       false,
       0,
       {1000, 1001, 1002},
       {another + "pager 2 of 3\n", another + "pager 3 of 3\n", "km7704: batch: 3 programmed, 0 failed\n"},
       {"put pager 2 of 3 in", "put pager 3 of 3 in", unsteady}},
      {"identical pagers swapped in 0.2 s",
       200,
       true,
       false,
       128 + SIGINT,
       {1000, 1000, 1000},
       {"km7704: pager 1 of 3 written and verified as address A 1000; take it out\n"},
       {another, "put pager 2 of 3 in", unsteady}},
      {"pager 1 left in, its contact unsteady",
       0,
       false,
       true,
       128 + SIGINT,
       {1000},
       {"km7704: pager 1 of 3 written and verified as address A 1000; take it out\n", unsteady},
       {another, "put pager 2 of 3 in"}},
  };
  for (const Case& t : cases) {
    bench::BenchConfig config;
    config.write_cycle_ns = 10'000;
    if (t.out_ms) {
      config.pager_in_ns = 1'500'000'000;
      config.pager_out_ns = t.out_ms * 1'000'000;
    }
    if (t.identical) config.new_pager_words = given_1000;
    bench::VirtualBench bench(config);
    StopLater clock(bench, 8'000'000'000);
    UnsteadyContact ports(bench, t.unsteady ? 1'000'000'000 : UINT64_MAX);  // pager 1 is written by then
    CommandRun run(ports, clock);
    EXPECT_EQ(run.run({"program", "--batch", "3", "--address-a", "1000"}), t.status) << t.name << "\n" << run.err;
    std::vector<std::uint32_t> addresses;
    for (const auto& words : bench.pagers_taken_out()) addresses.push_back(address_a_of(words));
    addresses.push_back(address_a_of(bench.pager().words()));
    if (t.identical) addresses.resize(3);  // the bench swaps on while the batch waits
    EXPECT_EQ(addresses, t.addresses) << t.name;
    for (const std::string& line : t.said) {
      const auto at = run.err.find(line);
      EXPECT_NE(at, std::string::npos) << t.name << ": " << line << "\n" << run.err;
      EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << t.name << ": said twice: " << line;
    }
    for (const std::string& line : t.not_said)
      EXPECT_EQ(run.err.find(line), std::string::npos) << t.name << ": " << line << "\n" << run.err;
  }
}

// A pager that fails says why, on its line (-v adds the words the write
// sent) and in the log's reason column, quoted where it holds a comma.
TEST_F(CommandsTest, AFailedPagerSaysWhyOnItsLineAndInTheLog) {
  struct Case {
    const char* name;
    std::function<void(Eeprom93C66::Faults&)> fault;
    std::optional<bench::BenchConfig::PortLoss> port_lost;
    std::vector<std::string> args;
    std::string line;    // after "km7704: pager 1 of 1 FAILED: "
    std::string reason;  // the reason field as the file holds it
    std::string detail;  // said with -v
  };
  const std::string goes = "; its addresses go to the next pager as address A 1000; take it out\n";
  const auto none = [](Eeprom93C66::Faults&) {};
  const Case cases[] = {
      {"a write cycle that never ends",
       [](Eeprom93C66::Faults& f) { f.never_ready = true; },
       std::nullopt,
       {},
       "the write failed: a write cycle never ended: the pager did not take the words" + goes,
       "the write failed: a write cycle never ended: the pager did not take the words",
       "km7704: pager 1 of 1: 1 word was sent (address A)\n"},
      // Read twice before the write (396 words), then 20 words of the write.
      {"pulled out during the write",
       [](Eeprom93C66::Faults& f) { f.pulled_out_after = 416; },
       std::nullopt,
       {},
       "the write failed: no pager answers after it: the pager was taken out during the write, or lost its contact" +
           goes,
       "\"the write failed: no pager answers after it: the pager was taken out during the write, or lost its "
       "contact\"",
       "km7704: pager 1 of 1: 198 words were sent"},
      {"words that do not verify",
       [](Eeprom93C66::Faults& f) { f.write_protected = true; },
       std::nullopt,
       {},
       "the write failed: the pager did not verify: it does not read back what was written" + goes,
       "the write failed: the pager did not verify: it does not read back what was written",
       "km7704: pager 1 of 1: 198 words were sent"},
      {"the adapter gone",
       none,
       bench::BenchConfig::PortLoss{20'000, 0xFF},
       {},
       "the write failed: the adapter or the port stopped answering (cable, card, power)" + goes,
       "\"the write failed: the adapter or the port stopped answering (cable, card, power)\"",
       ""},
      {"--from-pager, an erased pager",
       none,
       std::nullopt,
       {"--from-pager"},
       "the pager did not read: its marker word is missing or two reads differ, so it was not written; address A 1000 "
       "goes to the next pager; take it out\n",
       "the pager did not read: its marker word is missing or two reads differ",
       ""},
      {"--from-pager, pulled out during the read",
       [](Eeprom93C66::Faults& f) { f.pulled_out_after = 1; },
       std::nullopt,
       {"--from-pager"},
       "the read failed: no pager in the adapter, or it is not seated, so it was not written; address A 1000 goes to "
       "the next pager; take it out\n",
       "\"the read failed: no pager in the adapter, or it is not seated\"",
       ""},
  };
  for (const Case& t : cases) {
    bench::BenchConfig config;
    config.write_cycle_ns = 10'000;
    config.port_lost = t.port_lost;
    bench::VirtualBench bench(config);
    t.fault(bench.pager().faults());
    CommandRun run(bench, bench);
    const std::string log = path("why.csv");
    std::filesystem::remove(log);
    std::vector<std::string> args = {"-v", "program", "--batch", "1", "--address-a", "1000", "--log", log};
    args.insert(args.end(), t.args.begin(), t.args.end());
    EXPECT_EQ(run.run(args), 1) << t.name << "\n" << run.err;
    EXPECT_NE(run.err.find("km7704: pager 1 of 1 FAILED: " + t.line), std::string::npos) << t.name << "\n" << run.err;
    if (!t.detail.empty()) {
      EXPECT_NE(run.err.find(t.detail), std::string::npos) << t.name << "\n" << run.err;
    }
    const auto rows = rows_of(log);
    ASSERT_EQ(rows.size(), 2u) << t.name;
    EXPECT_EQ(rows[0].substr(rows[0].rfind(',') + 1), "reason");
    EXPECT_NE(rows[1].find(",failed,"), std::string::npos) << rows[1];
    const std::string end = "," + t.reason;
    EXPECT_TRUE(rows[1].size() > end.size() && rows[1].substr(rows[1].size() - end.size()) == end)
        << t.name << ": " << rows[1];
  }
}

// A log that held rows already is appended to whatever its first row; one
// begun by an earlier version (its header without the reason column) is
// said so once, with the columns its new rows have.
TEST_F(CommandsTest, ALogBegunBeforeTheReasonColumnIsSaidSo) {
  const std::string header =
      "time_utc,result,address_a,address_b,address_c,address_d,frequency,before_a,before_b,before_c,before_d,"
      "language,reason";
  struct Case {
    std::string held;  // what the log held before the batch
    bool said;
  };
  const Case cases[] = {
      {"time (UTC),result,address_a,address_b,address_c,address_d,frequency,before_a,before_b,before_c,before_d,"
       "language\n2026-12-24T08:10:36,ok,999,0,0,0,931.1625,,,,,english\n",
       true},
      {header + "\n2026-12-24T08:10:36,ok,999,0,0,0,931.1625,,,,,english,\n", false},
      {"time_utc\n", true},
  };
  for (const Case& t : cases) {
    const std::string log = path("before.csv");
    std::ofstream(log, std::ios::trunc) << t.held;
    CommandRun run(swapping());
    ASSERT_EQ(run.run({"program", "--batch", "1", "--address-a", "1000", "--log", log}), 0) << run.err;
    const std::string note = "km7704: --log: " + log +
                             ": its first row is not this version's header; the rows appended have the columns " +
                             header + "\n";
    EXPECT_EQ(run.err.find(note) != std::string::npos, t.said) << t.held << "\n" << run.err;
    const auto rows = rows_of(log);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(std::count(rows.back().begin(), rows.back().end(), ','), 12) << rows.back();
    std::ifstream in(log);
    const std::string now{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(now.substr(0, t.held.size()), t.held);
  }
}

// A log whose last row lost its line end gets the line end before the
// rows appended, said once, and its rows as they were; one whose content
// ends inside a quoted field (the rows appended would be part of it) is
// refused before any pager is touched.
TEST_F(CommandsTest, ALogWithoutItsLastLineEndIsEndedAndOneInsideAQuoteRefused) {
  const std::string header =
      "time_utc,result,address_a,address_b,address_c,address_d,frequency,before_a,before_b,before_c,before_d,"
      "language,reason";
  struct Case {
    std::string held;  // what the log held before the batch
    int status;
    bool ended;        // the line end said and written
    bool header_note;  // its first row said not to be the header
  };
  const Case cases[] = {
      {header + "\n2026-12-24T08:10:36,ok,999,0,0,0,931.1625,,,,,english,", 0, true, false},
      {header, 0, true, false},
      {header + "\n2026-12-24T08:10:36,failed,999,0,0,0,931.1625,,,,,english,\"the write failed: a, b", 2, false,
       false},
      {header + "\n2026-12-24T08:10:36,failed,999,0,0,0,931.1625,,,,,english,\"say \"\"hi\"\"\"\n", 0, false, false},
      {header + "\nx,a\"b\n", 0, false, false},
  };
  for (const Case& t : cases) {
    const std::string log = path("ends.csv");
    std::ofstream(log, std::ios::trunc) << t.held;
    CommandRun run(swapping());
    EXPECT_EQ(run.run({"program", "--batch", "1", "--address-a", "1000", "--log", log}), t.status) << t.held << "\n"
                                                                                                   << run.err;
    const std::string ended =
        "km7704: --log: " + log + ": its last row has no line end; one is written before the rows appended\n";
    const auto at = run.err.find(ended);
    EXPECT_EQ(at != std::string::npos, t.ended) << t.held << "\n" << run.err;
    if (at != std::string::npos) {
      EXPECT_EQ(run.err.find(ended, at + 1), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.err.find("its first row is not this version's header") != std::string::npos, t.header_note)
        << t.held << "\n"
        << run.err;
    std::ifstream in(log);
    const std::string now{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (t.status == 2) {
      EXPECT_EQ(now, t.held);
      EXPECT_NE(run.err.find("km7704: --log: " + log +
                             ": it ends inside a quoted field that is never closed, so the rows appended would be "
                             "swallowed by the quote; no pager was touched\n"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.bench.pager().words(), Eeprom93C66().words());
      continue;
    }
    const std::string before = t.held + (t.ended ? "\n" : "");
    EXPECT_EQ(now.substr(0, before.size()), before);
    const std::string added = now.substr(std::min(before.size(), now.size()));
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_EQ(std::count(added.begin(), added.end(), ','), 12) << added;
  }
}

// A pager written has an empty reason; every field that holds a comma, a
// double quote or a line end is quoted, its double quotes doubled.
TEST(BatchLog, FieldsAreQuotedAsCsvAsks) {
  struct Case {
    std::vector<std::string> fields;
    const char* line;
  };
  const Case cases[] = {
      {{"2026-12-24T08:10:36", "ok", "1000", ""}, "2026-12-24T08:10:36,ok,1000,"},
      {{"a, b", "c"}, "\"a, b\",c"},
      {{"say \"hi\"", ""}, "\"say \"\"hi\"\"\","},
      {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\""},
      {{""}, ""},
  };
  for (const Case& t : cases) EXPECT_EQ(cli::csv_line(t.fields), t.line);
}

}  // namespace

namespace {

// What Backend::open says of `args`, and whether it opened.
std::pair<bool, std::string> opened(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"km7704"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const cli::ParsedOptions parsed = cli::parse_options(static_cast<int>(all.size()), argv.data());
  EXPECT_TRUE(parsed.options) << parsed.error;
  if (!parsed.options) return {false, parsed.error};
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* err = open_memstream(&text, &size);
  const bool open = cli::Backend::open(*parsed.options, cli::Voice(err)) != nullptr;
  std::fclose(err);
  std::string said = text;
  std::free(text);
  return {open, said};
}

// The number after `before` in `text`; 0 when it is not there.
std::uint64_t number_after(const std::string& text, const std::string& before) {
  const auto at = text.find(before);
  return at == std::string::npos ? 0 : std::stoull(text.substr(at + before.size()));
}

// --pager-swaps IN,OUT with a batch: an IN too short for the batch to see
// a pager (it would wait for ever) is refused, naming the least IN as the
// bench's timing gives it; that least is taken. An IN too short for the
// write and verify is said, naming the IN that lets them end, and a batch
// on that IN writes every pager.
TEST_F(CommandsTest, PagerSwapsTooShortForABatchAreRefusedNamingTheLeastIn) {
  for (const char* cycle_us : {"3000", "10"}) {
    SCOPED_TRACE(cycle_us);
    const auto batch = [cycle_us](std::uint64_t in) {
      return std::vector<std::string>{
          "--simulate", "--write-cycle-us", cycle_us, "--pager-swaps", std::to_string(in) + ",1000",
          "program",    "--batch",          "3",      "--address-a",   "1000"};
    };
    const auto [first_open, first] = opened(batch(1));
    EXPECT_FALSE(first_open);
    const std::uint64_t seen = number_after(first, "IN must be at least ");
    const std::uint64_t written = number_after(first, " (");
    ASSERT_GT(seen, 300u) << first;  // at least the settling time
    ASSERT_GT(written, seen) << first;
    EXPECT_EQ(first,
              "km7704: --pager-swaps: a pager in for 1 ms is never seen by the batch, which would wait for it "
              "for ever: IN must be at least " +
                  std::to_string(seen) + " (" + std::to_string(written) +
                  " for its write and verify to end before it is taken out)\n");
    const auto [short_open, short_said] = opened(batch(seen - 1));
    EXPECT_FALSE(short_open);
    EXPECT_EQ(number_after(short_said, "IN must be at least "), seen) << short_said;
    const auto [seen_open, seen_said] = opened(batch(seen));
    EXPECT_TRUE(seen_open) << seen_said;
    EXPECT_EQ(seen_said, "km7704: --pager-swaps: a pager in for " + std::to_string(seen) +
                             " ms is taken out before its write and verify end: IN " + std::to_string(written) +
                             " lets them end\n");
    const auto [written_open, written_said] = opened(batch(written));
    EXPECT_TRUE(written_open);
    EXPECT_EQ(written_said, "");
    // The least IN for the write, on a bench of that timing: every pager written.
    bench::BenchConfig config;
    config.write_cycle_ns = std::stoull(cycle_us) * 1000;
    config.pager_in_ns = written * 1'000'000;
    config.pager_out_ns = 1'000'000'000;
    CommandRun run(config);
    EXPECT_EQ(run.run({"program", "--batch", "3", "--address-a", "1000"}), 0) << run.err;
    EXPECT_NE(run.err.find("km7704: batch: 3 programmed, 0 failed\n"), std::string::npos) << run.err;
    // The least IN to be seen: the batch sees each pager and ends, never waits for ever.
    config.pager_in_ns = seen * 1'000'000;
    CommandRun quick(config);
    EXPECT_EQ(quick.run({"program", "--batch", "2", "--address-a", "1000"}), 1) << quick.err;
    EXPECT_NE(quick.err.find("km7704: batch: 0 programmed, 2 failed\n"), std::string::npos) << quick.err;
  }
}

// The summary line of the batch `args` on a bench of `config`, run in a
// child that an alarm ends: a batch that waits for ever (its pager never
// seen, or one never told from the next) says "waited for ever".
std::string batch_summary(const bench::BenchConfig& config, const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::alarm(60);  // bench time runs without waiting: far longer than any batch here takes
    CommandRun run(config);
    run.run(args);
    const auto at = run.err.find("km7704: batch: ");
    const std::string line = at == std::string::npos ? run.err : run.err.substr(at, run.err.find('\n', at) - at);
    if (::write(pipe_fds[1], line.data(), line.size()) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t got = 0; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "waited for ever";
  return said;
}

// Out for less than the batch needs to see a pager taken out, the next
// pager is told from the last only by what it reads; one that failed may
// read as the next (an erased pager whose write was cut short), and the
// batch would wait for ever. So there the least IN is the one that writes
// every pager, in the worst phase of the polls against the swaps: it is
// named, one less is refused, and a batch on it writes every pager and
// ends. Out for that long, the least IN sees each pager, and a batch on it
// ends.
TEST_F(CommandsTest, PagerSwapsOutTooShortToBeSeenNeedEveryPagerWritten) {
  struct Case {
    const char* cycle_us;
    std::uint32_t out_ms;
  };
  const std::vector<std::string> batch_of_4 = {"program", "--batch", "4", "--address-a", "1000"};
  for (const Case& c : {Case{"3000", 0}, Case{"3000", 100}, Case{"3000", 500}, Case{"0", 100}, Case{"10", 333}}) {
    const auto args = [&c](std::uint64_t in, std::uint64_t out) {
      return std::vector<std::string>{
          "--simulate", "--write-cycle-us", c.cycle_us, "--pager-swaps", std::to_string(in) + "," + std::to_string(out),
          "program",    "--batch",          "4",        "--address-a",   "1000"};
    };
    SCOPED_TRACE(std::string(c.cycle_us) + " us, out " + std::to_string(c.out_ms) + " ms");
    const auto [first_open, first] = opened(args(1, c.out_ms));
    EXPECT_FALSE(first_open);
    const std::uint64_t least = number_after(first, "IN must be at least ");
    const std::uint64_t least_out = number_after(first, "OUT at least ");
    ASSERT_GT(least, 300u) << first;
    const auto [short_open, short_said] = opened(args(least - 1, c.out_ms));
    EXPECT_FALSE(short_open) << short_said;
    EXPECT_EQ(number_after(short_said, "IN must be at least "), least) << short_said;
    const auto [least_open, least_said] = opened(args(least, c.out_ms));
    EXPECT_TRUE(least_open) << least_said;
    EXPECT_EQ(least_said, "");  // every pager written: nothing to warn of
    bench::BenchConfig config;
    config.write_cycle_ns = std::stoull(c.cycle_us) * 1000;
    config.pager_in_ns = least * 1'000'000;
    config.pager_out_ns = std::uint64_t{c.out_ms} * 1'000'000;
    EXPECT_EQ(batch_summary(config, batch_of_4), "km7704: batch: 4 programmed, 0 failed");
    // Out for the least OUT named, the least IN that sees a pager: the batch
    // ends, whatever became of its pagers.
    ASSERT_GT(least_out, c.out_ms) << first;
    const auto [seen_open, seen_said] = opened(args(1, least_out));
    EXPECT_FALSE(seen_open);
    const std::uint64_t seen = number_after(seen_said, "IN must be at least ");
    ASSERT_GT(seen, 300u) << seen_said;
    EXPECT_TRUE(opened(args(seen, least_out)).first);
    EXPECT_FALSE(opened(args(seen - 1, least_out)).first);
    config.pager_in_ns = seen * 1'000'000;
    config.pager_out_ns = least_out * 1'000'000;
    EXPECT_NE(batch_summary(config, batch_of_4).find("km7704: batch: "), std::string::npos);
  }
}

// A --from-pager batch reads each pager before it writes it, and the
// bench's new pagers are erased: none reads, so none is told from the next
// by what it reads, and an OUT too short for the batch to see a pager taken
// out is refused, naming the least OUT, whatever IN is; on that OUT the
// batch ends, each pager failed.
TEST_F(CommandsTest, PagerSwapsFromPagerNeedAnOutLongEnoughToBeSeen) {
  const auto args = [](std::uint64_t out) {
    return std::vector<std::string>{"--simulate", "--pager-swaps", "100000," + std::to_string(out),
                                    "program",    "--from-pager",  "--batch",
                                    "2",          "--address-a",   "1000"};
  };
  const auto [short_open, short_said] = opened(args(100));
  EXPECT_FALSE(short_open);
  EXPECT_NE(short_said.find("with --from-pager none does (each new pager is erased)"), std::string::npos) << short_said;
  const std::uint64_t least_out = number_after(short_said, "OUT must be at least ");
  ASSERT_GT(least_out, 100u) << short_said;
  EXPECT_FALSE(opened(args(least_out - 1)).first);
  EXPECT_TRUE(opened(args(least_out)).first);
  bench::BenchConfig config;
  config.pager_in_ns = 1'500'000'000;
  config.pager_out_ns = least_out * 1'000'000;
  EXPECT_EQ(batch_summary(config, {"program", "--from-pager", "--batch", "2", "--address-a", "1000"}),
            "km7704: batch: 0 programmed, 2 failed");
}

}  // namespace
