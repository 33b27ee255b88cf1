// km7704: the command line, the platform it chooses, and the program on it.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <optional>

#include "app/commands.h"
#include "app/startup.h"
#include "platform/options.h"
#include "platform/session.h"
#include "record/working_record.h"

namespace {

// Without an adapter the program asks for the cable; a port that could not
// even be opened needs another remedy, so say which and why.
void report_port_problems(const platform::SessionEnd& end) {
  if (lptdata == 0)
    for (const std::string& problem : end.port_problems) std::fprintf(stderr, "km7704: %s\n", problem.c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
  const platform::ParsedOptions parsed = platform::parse_options(argc, argv, std::getenv("KM7704_PASSWORD"));
  if (!parsed.options) {
    std::fprintf(stderr, "km7704: %s\nTry 'km7704 --help' for more information.\n", parsed.error.c_str());
    return 2;
  }
  const platform::Options& options = *parsed.options;
  if (options.help && options.command.empty()) {
    std::fputs(platform::usage_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("km7704 %s\n", KM7704_VERSION);
    return 0;
  }
  if (options.password) PassWord = *options.password;
  if (!options.command.empty()) {
    if (options.help) {
      std::fputs(platform::command_usage(options.command).c_str(), stdout);
      return 0;
    }
    std::optional<TransferProgress> progress;
    if (isatty(STDERR_FILENO)) progress.emplace(stderr);
    const bool needs_ports = !(options.command == "show" && options.file);
    const platform::SessionEnd end = platform::run_command(options, needs_ports, progress ? &*progress : nullptr,
                                                           [&] { return run_shell_command(options, stdout, stderr); });
    progress.reset();
    if (end.status != 0) report_port_problems(end);
    return end.status;
  }
  const platform::SessionEnd end = platform::run_session(options, [] { km7704_main(); });
  report_port_problems(end);
  return end.status;
}
