// km7704: the command line, the platform it chooses, and the program on it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <optional>

#include "app/startup.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/session.h"
#include "record/working_record.h"

namespace {

// Without an adapter the program asks for the cable; a port that could not
// even be opened needs another remedy, so say which and why.
void report_port_problems(const cli::SessionEnd& end) {
  if (lptdata == 0)
    for (const std::string& problem : end.port_problems) std::fprintf(stderr, "km7704: %s\n", problem.c_str());
}

}  // namespace

// Every exit goes through here: what is still buffered on standard output
// and error must reach them, or the run did not succeed (a full disk, a
// closed pipe, /dev/full).
int finish(int status) {
  const bool out_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int out_error = errno;
  if (out_failed) std::fprintf(stderr, "km7704: write error on standard output: %s\n", std::strerror(out_error));
  const bool err_failed = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
  if ((out_failed || err_failed) && status == 0) return 1;
  return status;
}

int run(int argc, char* argv[]) {
  const cli::ParsedOptions parsed = cli::parse_options(argc, argv, std::getenv("KM7704_PASSWORD"));
  if (!parsed.options) {
    std::fprintf(stderr, "km7704: %s\nTry 'km7704 --help' for more information.\n", parsed.error.c_str());
    return 2;
  }
  const cli::Options& options = *parsed.options;
  if (options.help && options.command.empty()) {
    std::fputs(cli::usage_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("km7704 %s\n", KM7704_VERSION);
    return 0;
  }
  if (options.password) PassWord = *options.password;
  if (!options.command.empty()) {
    if (options.help) {
      std::fputs(cli::command_usage(options.command).c_str(), stdout);
      return 0;
    }
    std::optional<cli::TransferProgress> progress;
    if (isatty(STDERR_FILENO)) progress.emplace(stderr);
    const bool needs_ports = !(options.command == "show" && options.file) &&
                             !(options.command == "program" && options.output && !options.from_pager);
    const cli::SessionEnd end = cli::run_command(options, needs_ports, progress ? &*progress : nullptr,
                                                 [&] { return cli::run_shell_command(options, stdout, stderr); });
    progress.reset();
    if (end.status != 0) report_port_problems(end);
    return end.status;
  }
  const cli::SessionEnd end = cli::run_session(options, [] { km7704_main(); });
  for (const std::string& problem : end.port_problems) std::fprintf(stderr, "km7704: %s\n", problem.c_str());
  return end.status;
}

int main(int argc, char* argv[]) { return finish(run(argc, argv)); }
