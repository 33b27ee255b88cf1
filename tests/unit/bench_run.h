// Runs the whole program on the virtual bench with scripted keys, the way
// the terminal would, and keeps what a user and the hardware could see.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/virtual_bench.h"
#include "platform/console.h"
#include "platform/services.h"

namespace testing_support {

// Thrown when the script has no key left: the run stops there.
struct KeysExhausted {};

class ScriptedKeyboard : public platform::Keyboard {
 public:
  explicit ScriptedKeyboard(const platform::Console& console) : console_(console) {}
  void push(const std::vector<int>& codes) { codes_.insert(codes_.end(), codes.begin(), codes.end()); }
  // What the operator does between two keys (puts another pager in, takes
  // the pager out), as a code of the key script: `step` runs when the key
  // read reaches it, before the key after it is read.
  std::vector<int> between_keys(std::function<void()> step);
  int read_code() override;
  void discard_typed() override;
  // Where the cursor stood at each key read, as (column, row).
  const std::vector<std::pair<int, int>>& cursor_at_reads() const { return cursor_at_reads_; }
  // The whole screen at each key read.
  const std::vector<platform::Console>& screens_at_reads() const { return screens_; }

 private:
  const platform::Console& console_;
  std::deque<int> codes_;
  std::vector<std::function<void()>> steps_;
  std::vector<std::pair<int, int>> cursor_at_reads_;
  std::vector<platform::Console> screens_;
};

// Records every port access as the trace file would show it.
class AccessLog : public platform::PortObserver {
 public:
  void access(char kind, int width, std::uint16_t address, std::uint16_t value) override;
  std::vector<std::string> lines;
  // A stop request as the user sends it: SIGINT raised after each of these
  // numbers of accesses, in ascending order.
  std::vector<std::size_t> sigint_after;
};

class BenchRun {
 public:
  explicit BenchRun(const bench::BenchConfig& config = {});
  ~BenchRun();
  BenchRun(const BenchRun&) = delete;
  BenchRun& operator=(const BenchRun&) = delete;

  // Puts the working record back to its defaults, lets `setup` change it,
  // and runs the program from its start until it ends or the keys run out.
  void run(const std::vector<int>& keys, const std::function<void()>& setup = {});

  // The screen at the last key read.
  const platform::Console& last_screen() const { return keyboard.screens_at_reads().back(); }

  bench::VirtualBench bench;
  platform::Console console;
  ScriptedKeyboard keyboard{console};
  AccessLog accesses;
  std::optional<int> exit_status;  // set when the program ended by itself

 private:
  platform::Services previous_;
};

// Runs one command line of the shell on a bench of its own, in this
// process, with the standard output and error kept as text. A command that
// reads a key is a fault.
class CommandRun {
 public:
  explicit CommandRun(const bench::BenchConfig& config = {});
  // The same, on ports and a clock of the test's own (`bench` unused).
  CommandRun(platform::PortIo& ports, platform::Clock& clock);
  ~CommandRun();
  CommandRun(const CommandRun&) = delete;
  CommandRun& operator=(const CommandRun&) = delete;

  // The exit status; a usage error gives 2 with the message in `err`.
  int run(std::vector<std::string> args);
  // As the program runs a command: the run's early checks first (their
  // refusals end it with status 2), then `between` (what may happen to the
  // command's files meanwhile), then the command, all one run.
  int run_checked(std::vector<std::string> args, const std::function<void()>& between);

  bench::VirtualBench bench;
  AccessLog accesses;
  std::string out, err;

 private:
  class NoKeys : public platform::Keyboard {
   public:
    int read_code() override;
  };
  platform::Console console_;
  NoKeys keys_;
  platform::PortIo* ports_ = &bench;
  platform::Clock* clock_ = &bench;
  platform::Services previous_;
};

// Key codes as the raw key read gives them.
inline std::vector<int> ext(int scan) { return {0, scan}; }
// Keys typed while the program is busy (during a transfer): a discard of the
// typed keys drops them, a key read takes them as any key.
inline constexpr int kTypedAhead = 0x10000;
inline constexpr int kOperatorStep = 0x20000;  // ScriptedKeyboard::between_keys
inline std::vector<int> typed_ahead(std::vector<int> codes) {
  for (int& c : codes) c |= kTypedAhead;
  return codes;
}
inline constexpr int kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F, kF6 = 0x40;
inline constexpr int kUp = 0x48, kLeft = 0x4B, kRight = 0x4D, kDown = 0x50, kHome = 0x47, kPgDn = 0x51;
inline constexpr int kEsc = 27;
inline constexpr int kAck = 'k';  // a key that acknowledges a result

// The text of cells col..col+n-1 of a row, and whether they all have `colour`.
std::string text_at(const platform::Console& screen, int col, int row, int n);
bool colour_of(const platform::Console& screen, int col, int row, int n, int colour);

// The codes of typed text, one per character.
std::vector<int> typed(const std::string& text);
// Concatenates key sequences.
std::vector<int> keys(std::initializer_list<std::vector<int>> parts);

// The field (1..11) whose value starts at (col, row); 0 if none.
int field_at(std::pair<int, int> cursor);

}  // namespace testing_support
