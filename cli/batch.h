// program --batch COUNT: pager after pager, as at a production bench. It
// waits for each pager to be put in (present at every poll for a while),
// writes and verifies it (with --from-pager: reads it twice and writes back
// what it held with the settings given), appends a row to the log, rings
// the bell, steps the addresses given that are used (one given as 0, not
// used, stays 0 on every pager) and waits for the pager to be taken out (absent for longer), so
// that a contact lost for a moment is no new pager, or for another pager
// in the adapter, seen by the few words that tell pagers apart. A pager
// that holds the address just given is that pager again and is not
// written; a failed pager's addresses go to the next one, and its line and
// log row say why it failed. The batch ends with its last pager
// in the adapter; a stop request or a closed pipe ends it after the current
// pager, a log row that does not fit at once, as does an adapter or a port
// that stops answering while it waits between pagers (the presence loop
// runs then too). However it ends, its summary line comes first.
#pragma once

#include <cstdint>

#include "cli/command_context.h"
#include "cli/program_settings.h"
#include "platform/services.h"

namespace cli {

// `o` is the command's options with its settings file taken in.
int run_batch(const CommandContext& context, const Options& o, const ProgramSettings& settings);

// How long a pager must stay in the adapter for a batch, and out of it,
// in the worst phase of the batch's polls against the swaps. Put in while
// the batch waits for one, a pager must stay `seen_ns` for the batch to
// see it at all (the poll that first finds it may come a whole poll after
// it went in, then it must be found for the settling time); shorter, the
// batch waits for it for ever. `written_ns` for it also to be read,
// written and verified before it is taken out. A pager out for at least
// `taken_out_ns` is seen taken out, and the batch then waits for the next
// one; out for less, the next is told from the last only by its telling
// words, so it must stay `swapped_written_ns` to be written, and one that
// failed (which may read as the next) would have the batch wait for ever.
// Timed on `ports` and `clock`: a bench of its own with the run's timing
// (its write cycle and port access time), its adapter at `adapter_at` and
// an erased pager in it, as each new pager of a batch is.
struct PagerTimes {
  std::uint64_t seen_ns;
  std::uint64_t written_ns;
  std::uint64_t swapped_written_ns;
  std::uint64_t taken_out_ns;
};
PagerTimes pager_times(platform::PortIo& ports, platform::Clock& clock, std::uint16_t adapter_at);

// The next address of a batch: `step` further on; nullopt beyond 2097151.
// An address 0 (not used) stays 0: it is no address to step.
std::optional<std::uint32_t> stepped(std::uint32_t address, std::uint32_t step);

}  // namespace cli
