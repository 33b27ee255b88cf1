// SIGTERM, SIGHUP, SIGINT and SIGPIPE do not end the program where they
// land: they are noted, and the key read ends the run from there, so that
// the terminal is restored and the pager file saved on the way out. A
// write into a closed pipe then fails with EPIPE instead of killing the run.
#pragma once

namespace platform {

// A file size limit (ulimit -f) does not kill the run either: SIGXFSZ is
// ignored, so that a write past the limit fails with EFBIG and is told as
// a full disk is, naming the file, with the file it would replace kept.
// The first thing main does; catch_termination_signals does it too.
void ignore_file_size_limit_signal();

void catch_termination_signals();
int pending_signal();    // 0 when none has arrived; else the last one
int signals_received();  // how many stop requests have arrived (SIGPIPE is none)
void clear_pending_signal();

}  // namespace platform
