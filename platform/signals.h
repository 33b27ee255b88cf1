// SIGTERM, SIGHUP and SIGINT do not end the program where they land: they
// are noted, and the key read ends the run from there, so that the terminal
// is restored and the pager file saved on the way out.
#pragma once

namespace platform {

void catch_termination_signals();
int pending_signal();    // 0 when none has arrived; else the last one
int signals_received();  // how many have arrived
void clear_pending_signal();

}  // namespace platform
