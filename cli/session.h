// One run of the program on the platform the options choose: the terminal,
// the virtual bench or real ports, and the trace. Sets everything up before
// the screen opens (so a bad pager file or trace file is reported plainly),
// runs the program until it ends, and takes everything down in order on
// every way out: the pager file saved, the ports released, the terminal
// restored with the program's last screen on it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "platform/services.h"

namespace cli {

struct SessionEnd {
  int status = 0;
  std::vector<std::string> port_problems;  // real ports that could not be used
};

// Runs `program` (which ends through program_end()) on the platform of
// `options`. Errors of set-up are printed on standard error with status 2.
SessionEnd run_session(const Options& options, const std::function<void()>& program);

// Runs a command of the shell on the ports of `options` (opened only when
// `needs_ports`), without the terminal: `command` returns the exit status;
// `progress` (optional) is ticked during transfers.
SessionEnd run_command(const Options& options, bool needs_ports, platform::Frontend* progress,
                       const std::function<int()>& command);

// While a command runs: what became of each port (on the bench, its three
// ports, claimed at their own addresses).
std::vector<platform::PortReport> port_reports();

}  // namespace cli
