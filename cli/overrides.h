// The checks that an option of its own lets through: an output file that is
// there already (--force), a text trace that holds something
// (--trace-append), a frequency out of the synthesizer's reach
// (--any-frequency), a byte-swapped image (restore --byte-swap or --raw), an
// FTDI device under another vendor's ID (--ftdi=DEVICE,other-vendor).
// Before a run claims a port or makes a file, every such check is made and
// all that fail are named together, each with its own option: a user who
// adds the one override named learns of the next only by losing a file.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {

// Fails with status 2 and `message` unless `overridden`; while the checks
// are collected (below), keeps the message and returns instead.
void refuse_unless(bool overridden, const std::string& message);

// The refusals of the run's overridable checks, in the order the run would
// meet them: the back end's and the trace (as `opened` opens them), then
// the command's. A check that fails for another reason ends the command's
// checks; it is named after the refusals when there are any, and else left
// to the command to name in its turn.
std::vector<std::string> overridable_refusals(const Options& options, const Options& opened);

}  // namespace cli
