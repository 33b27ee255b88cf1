// km7704: the command line, the platform it chooses, and the program on it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "adapters/backends.h"
#include "app/startup.h"
#include "cli/failure.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "cli/voice.h"
#include "platform/core_dumps.h"
#include "platform/signals.h"
#include "record/working_record.h"

namespace {

void say_each(const cli::Voice& voice, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) voice.error(line);
}

// --help, --version or a command's --help; nullopt when none was asked for.
std::optional<int> answer_question(const cli::Options& options) {
  if (options.help) {
    const std::string usage = options.command.empty() ? cli::usage_text() : cli::command_usage(options.command);
    std::fputs(usage.c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("km7704 %s\n", KM7704_VERSION);
    return 0;
  }
  return std::nullopt;
}

int run_command(const cli::Options& options, cli::Voice& voice) {
  voice.set_quiet(options.quiet);
  voice.set_verbose(options.verbose);
  std::optional<cli::TransferProgress> progress;
  if (isatty(STDERR_FILENO)) progress.emplace(stderr);
  voice.set_progress(progress ? &*progress : nullptr);
  const cli::SessionEnd end = cli::run_command(options, stdout, voice);
  // Without an adapter the program asks for the cable; a port that could
  // not even be opened needs another remedy, so say which and why.
  if (end.status != 0 && lptdata == 0) say_each(voice, end.port_problems);
  voice.set_progress(nullptr);
  return end.status;
}

// `failed`: the status for output that could not be written.
int run(int argc, char* argv[], cli::Voice& voice, int& failed) {
  const cli::ParsedOptions parsed = cli::parse_options(argc, argv, std::getenv("KM7704_PASSWORD"));
  const auto usage_error = [&voice](const std::string& error) {
    voice.error(error);
    voice.text("Try 'km7704 --help' for more information.\n");
    return 2;
  };
  if (!parsed.options) return usage_error(parsed.error);
  const cli::Options& options = *parsed.options;
  if (!options.quiet)
    for (const std::string& warning : parsed.warnings) voice.say(warning);
  failed = cli::failed_after(options.command);
  if (const auto answered = answer_question(options)) return *answered;
  // What the chosen back end refuses of its options, before it opens anything.
  const platform::BackendRow& backend = platform::chosen_backend(options);
  if (!options.simulate && backend.refuse && backend.chosen(options))
    if (const auto refused = backend.refuse(options)) return usage_error(*refused);
  if (!options.command.empty()) return run_command(options, voice);
  const cli::SessionEnd end = cli::run_session(options, voice, [] { km7704_main(); });
  say_each(voice, end.port_problems);
  return end.status;
}

}  // namespace

// Every exit goes through here: what is still buffered on standard output
// and error must reach them, or the run did not succeed (a full disk, a
// closed pipe, /dev/full).
int finish(int status, const cli::Voice& voice, int failed) {
  const bool out_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int out_error = errno;
  if (out_failed) voice.error(std::string("write error on standard output: ") + std::strerror(out_error));
  const bool err_failed = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
  if ((out_failed || err_failed) && status == 0) return failed;
  return status;
}

// A descriptor 0, 1 or 2 that the caller left closed would be taken by the
// first file the program opens (a lock file, the trace, /dev/parportN), and
// the program's lines would be written into it: each is opened on /dev/null.
// Standard input and output get the other direction, so that reading a
// closed standard input or writing an image to a closed standard output
// fails (EBADF) as it would have, instead of reading nothing or writing the
// image nowhere with success; standard error's lines are only lost.
void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null = ::open("/dev/null", fd == STDOUT_FILENO ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) ::close(null);  // a lower descriptor was closed too: it takes that one first
    }
}

int main(int argc, char* argv[]) {
  platform::keep_secrets_out_of_core_dumps();
  platform::ignore_file_size_limit_signal();
  keep_standard_descriptors();
  cli::Voice voice(stderr);
  int failed = 1;
  const int status = run(argc, argv, voice, failed);
  return finish(status, voice, failed);
}
