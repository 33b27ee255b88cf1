// The commands of the shell. Each runs on the ports the session installed,
// through the same record and EEPROM link as the main screen, writes its
// data on the context's standard output and its lines through its voice,
// and returns the exit status: 0 success, 1 the pager, the transfer or a
// file failed, 2 a usage error, 128 + N when signal N stopped it.
#pragma once

#include <string>

#include "cli/chip_access.h"
#include "cli/command_context.h"

namespace cli {

// Runs the command the options name, from the command table; a failure is
// said once, on the voice.
int run_shell_command(const CommandContext& context);

int dump(const CommandContext& context);
int restore(const CommandContext& context);
// restore's checks of FILE's words: a byte-swapped image is written only
// with --byte-swap (swapped back) or --raw (as it is); --byte-swap of an
// image whose bytes are not swapped is refused.
void check_restored_image(const std::string& path, const Words& words, const Options& options);
int verify(const CommandContext& context);
int show(const CommandContext& context);
int ports(const CommandContext& context);
int program(const CommandContext& context);

}  // namespace cli
