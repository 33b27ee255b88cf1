#include "cli/session.h"

#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/option_table.h"
#include "cli/overrides.h"
#include "cli/settings_table.h"
#include "link/failed_transfer.h"
#include "platform/signals.h"
#include "record/pager_as_read.h"
#include "record/working_record.h"
#include "status/status_line.h"
#include "terminal/terminal.h"

namespace cli {

using namespace platform;

namespace {

// Commands read no keys.
class NoKeyboard : public Keyboard {
 public:
  int read_code() override { throw std::logic_error("a command read a key"); }
};

std::string ended_by(int sig) { return std::string("ended by ") + sigabbrev_np(sig); }

// The settings of the run that the record carries: the password, which every
// write sends in place of the pager's own.
void take_run_settings(const Options& options) {
  if (options.password) give_password(*options.password);
}

}  // namespace

SessionEnd run_session(const Options& options, const Voice& voice, const std::function<void()>& program) {
  SessionEnd end;
  catch_termination_signals();
  take_run_settings(options);
  std::unique_ptr<Backend> backend = Backend::open(options, voice, overridable_refusals(options, options));
  if (!backend) return {2, {}};

  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::open(&error);
  if (!terminal) {
    voice.error(error);
    return {2, {}};
  }
  terminal->set_note_row(kStatusRow);

  Console console;
  clear_screen_transfer_notes();
  const Services previous = install(
      Services{&console, terminal.get(), &backend->ports().io(), &backend->clock(), terminal.get(), backend->trace()});
  std::string failure;
  try {
    program();
    end.status = 0;
  } catch (const ProgramEnd& e) {
    end.status = e.status;
  } catch (const std::exception& e) {
    failure = e.what();
    end.status = 1;
  }
  backend->ports().sync();
  terminal->close(&console);
  install(previous);

  if (!failure.empty()) voice.error(failure);
  for (const std::string& line : screen_transfer_lines()) voice.error(line);
  if (end.status > 128) voice.error(ended_by(end.status - 128));
  end.status = backend->finish(end.status, voice);
  end.port_problems = backend->problems();
  if (const auto port_failure = backend->ports().failure())
    end.port_problems.push_back(*port_failure + " (the port failed during a transfer, which was reported as failed)");
  // The warning screen keeps its own words, which name a parallel port; a
  // back end that knows where its adapter did not answer says it after.
  else if (lptdata == 0 && end.port_problems.empty())
    if (const auto silent = backend->ports().silent_adapter_text()) voice.error(*silent);
  return end;
}

SessionEnd run_command(const Options& options, std::FILE* out, const Voice& voice) {
  catch_termination_signals();  // a transfer that has begun is finished first
  const CommandRow* command = find_command(options.command);
  Options no_ports;  // an empty bench: nothing answers, nothing is claimed
  no_ports.simulate = true;
  no_ports.no_adapter = true;
  const Options& opened = command && command->needs_ports(options) ? options : no_ports;
  const SettingsFileRun settings_file;  // read once, by the early checks or the command
  std::unique_ptr<Backend> backend = Backend::open(opened, voice, overridable_refusals(options, opened), &options);
  if (!backend) return {2, {}};
  return run_command_on(*backend, options, out, voice);
}

SessionEnd run_command_on(Backend& backend, const Options& options, std::FILE* out, const Voice& voice) {
  const SettingsFileRun settings_file;
  SessionEnd end;
  catch_termination_signals();
  take_run_settings(options);
  Console console;
  NoKeyboard no_keys;
  const Services previous =
      install(Services{&console, &no_keys, &backend.ports().io(), &backend.clock(), voice.progress(), backend.trace()});
  // A claim that waits for the port's holder says so at once.
  backend.on_claim_wait([&voice](const std::string& line) { voice.say(line); });
  try {
    end.status = run_shell_command({options, out, voice, [&backend] { return backend.reports(); },
                                    [&backend] { return backend.general_problem(); }});
  } catch (const std::exception& e) {
    voice.error(e.what());
    end.status = 1;
  }
  backend.on_claim_wait(nullptr);
  install(previous);
  if (const int sig = pending_signal(); sig && end.status <= 128) {
    voice.error(ended_by(sig));
    end.status = 128 + sig;
  }
  end.status = backend.finish(end.status, voice, failed_after(options.command));
  // ports lists what is wrong with each port on standard output itself, once.
  if (const CommandRow* row = find_command(options.command); !row || row->run != &ports)
    end.port_problems = backend.problems();
  return end;
}

}  // namespace cli
