#include "tests/unit/bench_run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/main_screen.h"
#include "app/startup.h"
#include "cli/options.h"
#include "cli/overrides.h"
#include "cli/session.h"
#include "cli/settings_table.h"
#include "platform/signals.h"
#include "record/working_record.h"

namespace testing_support {

std::vector<int> ScriptedKeyboard::between_keys(std::function<void()> step) {
  steps_.push_back(std::move(step));
  return {kOperatorStep | static_cast<int>(steps_.size() - 1)};
}

int ScriptedKeyboard::read_code() {
  while (!codes_.empty() && (codes_.front() & kOperatorStep)) {
    const int n = codes_.front() & ~kOperatorStep;
    codes_.pop_front();
    steps_[static_cast<std::size_t>(n)]();
  }
  cursor_at_reads_.emplace_back(console_.cursor_col(), console_.cursor_row());
  screens_.push_back(console_);
  if (codes_.empty()) throw KeysExhausted{};
  const int code = codes_.front();
  codes_.pop_front();
  return code & ~kTypedAhead;
}

void ScriptedKeyboard::discard_typed() {
  while (!codes_.empty() && (codes_.front() & kTypedAhead)) codes_.pop_front();
}

void AccessLog::access(char kind, int width, std::uint16_t address, std::uint16_t value) {
  char line[32];
  if (width == 16)
    std::snprintf(line, sizeof line, "%c16 %03X %04X", kind, address, value);
  else
    std::snprintf(line, sizeof line, "%c %03X %02X", kind, address, value);
  lines.emplace_back(line);
  for (const std::size_t at : sigint_after)
    if (lines.size() == at) std::raise(SIGINT);
}

BenchRun::BenchRun(const bench::BenchConfig& config) : bench(config) {
  previous_ = platform::install(platform::Services{&console, &keyboard, &bench, &bench, nullptr, &accesses});
}

BenchRun::~BenchRun() { platform::install(previous_); }

void BenchRun::run(const std::vector<int>& keys, const std::function<void()>& setup) {
  reset_working_record();
  if (setup) setup();
  keyboard.push(keys);
  try {
    km7704_main();
  } catch (const platform::ProgramEnd& end) {
    exit_status = end.status;
  } catch (const KeysExhausted&) {
  }
}

std::string text_at(const platform::Console& screen, int col, int row, int n) {
  return screen.row_text(row).substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(n));
}

bool colour_of(const platform::Console& screen, int col, int row, int n, int colour) {
  for (int c = col; c < col + n; ++c)
    if (screen.cell(c, row).colour != colour) return false;
  return true;
}

std::vector<int> typed(const std::string& text) {
  std::vector<int> codes;
  for (char c : text) codes.push_back(static_cast<unsigned char>(c));
  return codes;
}

std::vector<int> keys(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

int field_at(std::pair<int, int> cursor) {
  for (int f = 1; f <= 11; ++f)
    if (kFieldPositions[f - 1].col == cursor.first && kFieldPositions[f - 1].row == cursor.second) return f;
  return 0;
}

CommandRun::CommandRun(const bench::BenchConfig& config) : bench(config) {
  previous_ = platform::install({&console_, &keys_, &bench, &bench, nullptr, &accesses});
}

CommandRun::CommandRun(platform::PortIo& ports, platform::Clock& clock) : ports_(&ports), clock_(&clock) {
  previous_ = platform::install({&console_, &keys_, &ports, &clock, nullptr, &accesses});
}

CommandRun::~CommandRun() { platform::install(previous_); }

int CommandRun::NoKeys::read_code() { throw std::logic_error("a command read a key"); }

int CommandRun::run(std::vector<std::string> args) { return run_checked(std::move(args), nullptr); }

int CommandRun::run_checked(std::vector<std::string> args, const std::function<void()>& between) {
  args.insert(args.begin(), "km7704");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  const auto parsed = cli::parse_options(static_cast<int>(args.size()), argv.data());
  if (!parsed.options) {
    err = parsed.error;
    return 2;
  }
  reset_working_record();
  platform::clear_pending_signal();
  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE* o = open_memstream(&out_text, &out_size);
  std::FILE* e = open_memstream(&err_text, &err_size);
  cli::Voice voice(e);
  voice.set_quiet(parsed.options->quiet);
  voice.set_verbose(parsed.options->verbose);
  // The session as the program runs it, on this bench and its access log.
  const auto backend = cli::Backend::borrow(*ports_, *clock_, &accesses);
  int status = 2;
  {
    const cli::SettingsFileRun settings_file;  // the run's, as run_command opens it
    std::vector<std::string> refused;
    if (between) {
      refused = cli::overridable_refusals(*parsed.options, *parsed.options);
      for (const std::string& line : refused) voice.error(line);
      if (refused.empty()) between();
    }
    if (refused.empty()) status = cli::run_command_on(*backend, *parsed.options, o, voice).status;
  }
  std::fclose(o);
  std::fclose(e);
  out = out_text;
  err = err_text;
  std::free(out_text);
  std::free(err_text);
  platform::clear_pending_signal();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
  std::signal(SIGPIPE, SIG_DFL);
  return status;
}

}  // namespace testing_support
