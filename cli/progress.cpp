/*
 * Draws a transfer's progress over itself on one terminal line, at most once in 100 ms, and blanks
 * that line on clear or destruction.
 */
#include "cli/progress.h"

#include "link/transfer.h"
#include "platform/monotonic_clock.h"

namespace cli {

namespace {

constexpr std::uint64_t kRedrawNs = 100'000'000;

}  // namespace

TransferProgress::~TransferProgress() { clear(); }

void TransferProgress::clear() {
  if (!shown_) return;
  std::fprintf(terminal_, "\r%40s\r", "");
  std::fflush(terminal_);
  shown_ = false;
}

void TransferProgress::tick(const platform::Console&) {
  const std::uint64_t now = platform::monotonic_ns();
  if (now - last_ns_ < kRedrawNs) return;
  last_ns_ = now;
  shown_ = true;
  // With 56 words done it shows 57; the trailing blanks cover a longer previous text.
  std::fprintf(terminal_, "\rkm7704: %s %d/%d   ", transfer_phase, transfer_done + 1, transfer_total);
  std::fflush(terminal_);
}

}  // namespace cli
