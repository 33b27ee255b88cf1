#include "platform/signals.h"

#include <csignal>
#include <initializer_list>

namespace platform {

namespace {
volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t count = 0;
extern "C" void note_signal(int sig) {
  // A closed pipe (standard error into a reader that has gone) ends the run
  // as a stop request does, at the end of the current phase; it is nobody's
  // second request, so a write under way still finishes.
  if (sig == SIGPIPE) {
    if (received == 0) received = sig;
    return;
  }
  received = sig;
  count = count + 1;
}
}  // namespace

void ignore_file_size_limit_signal() { std::signal(SIGXFSZ, SIG_IGN); }

void catch_termination_signals() {
  ignore_file_size_limit_signal();
  struct sigaction sa {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns at once
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) sigaction(sig, &sa, nullptr);
}

int pending_signal() { return received; }
int signals_received() { return count; }
void clear_pending_signal() {
  received = 0;
  count = 0;
}

}  // namespace platform
