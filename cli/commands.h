// The commands of the shell: dump, restore, show and program. They run on
// the ports the options choose, through the same record and EEPROM link as
// the main screen, and report on `out` and `err`. Each returns the exit
// status: 0 success, 1 the pager or the transfer failed, 2 a usage error.
#pragma once

#include <cstdio>

#include <cstdint>

#include "cli/options.h"
#include "platform/services.h"

namespace cli {

int run_shell_command(const Options& options, std::FILE* out, std::FILE* err);

// Progress of a running transfer on a terminal: the word being moved,
// redrawn now and then, and cleared when the command ends.
class TransferProgress : public platform::Frontend {
 public:
  explicit TransferProgress(std::FILE* terminal) : terminal_(terminal) {}
  ~TransferProgress() override;
  void show(const platform::Console&) override {}
  void tick(const platform::Console&) override;
  void clear() override;

 private:
  std::FILE* terminal_;
  std::uint64_t last_ns_ = 0;
  bool shown_ = false;
};

}  // namespace cli
