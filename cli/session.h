// One run of the program on the platform the options choose: the terminal,
// the virtual bench or real ports, and the trace. Sets everything up before
// the screen opens (so a bad pager file or trace file is reported plainly),
// runs the program until it ends, and takes everything down in order on
// every way out: the pager file saved, the ports released, the terminal
// restored with the program's last screen on it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/backend.h"
#include "cli/options.h"
#include "cli/voice.h"
#include "platform/services.h"

namespace cli {

struct SessionEnd {
  int status = 0;
  std::vector<std::string> port_problems;  // real ports that could not be used
};

// Runs `program` (which ends through program_end()) on the platform of
// `options`. Errors of set-up are said on `voice` with status 2.
SessionEnd run_session(const Options& options, const Voice& voice, const std::function<void()>& program);

// Runs the command of `options` without the terminal, on the ports the
// options choose (opened only when the command needs them), its data on
// `out` and its lines on `voice`.
SessionEnd run_command(const Options& options, std::FILE* out, const Voice& voice);
// The same on ports already open.
SessionEnd run_command_on(Backend& backend, const Options& options, std::FILE* out, const Voice& voice);

}  // namespace cli
