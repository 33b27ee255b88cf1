// program --batch COUNT: pager after pager, as at a production bench. It
// waits for each pager to be put in, writes and verifies it, appends a row
// to the log, rings the bell, waits for it to be taken out, then steps the
// addresses given past the values the address check refuses; a failed
// pager's addresses go to the next one, and a stop request ends the batch
// after the current pager.
#pragma once

#include "cli/command_context.h"
#include "cli/program_settings.h"

namespace cli {

// `o` is the command's options with its settings file taken in.
int run_batch(const CommandContext& context, const Options& o, const ProgramSettings& settings);

// The next address of a batch: `step` further on, past the values the
// address check refuses (1 to 7); nullopt beyond 2097151.
std::optional<std::uint32_t> stepped(std::uint32_t address, std::uint32_t step);

}  // namespace cli
