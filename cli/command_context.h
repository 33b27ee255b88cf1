// What a command of the shell is given: its options, standard output for
// its data, the one writer of its lines, and what became of each port.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "adapters/backends.h"
#include "cli/options.h"
#include "cli/voice.h"

namespace cli {

struct CommandContext {
  const Options& options;
  std::FILE* out;  // data only: images, reports, port lists
  const Voice& voice;
  // Each port of the run (on the bench its three, claimed at their own
  // addresses).
  std::function<std::vector<platform::PortReport>()> port_reports;
  // Why the run found no port at all, if it found none.
  std::function<std::optional<platform::PortDiagnosis>()> general_port_problem;
};

}  // namespace cli
