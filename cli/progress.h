// Progress of a running transfer on a terminal: the phase and the word
// being moved ("km7704: writing 57/198"), redrawn now and then on one line,
// and erased before any other line and when the command ends.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/services.h"

namespace cli {

class TransferProgress final : public platform::Frontend {
 public:
  explicit TransferProgress(std::FILE* terminal) : terminal_(terminal) {}
  ~TransferProgress() override;
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;
  void show(const platform::Console&) override {}
  void tick(const platform::Console&) override;
  void clear() override;

 private:
  std::FILE* terminal_;
  std::uint64_t last_ns_ = 0;
  bool shown_ = false;
};

}  // namespace cli
