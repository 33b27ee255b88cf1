#pragma once

namespace platform {

// The run holds secrets in its memory: the pager password word (typed,
// from a file or the environment) and every image read from a pager. A
// crash or a quit signal (Ctrl-\) writes no core file of them: the core
// size limit is set to 0 and the process is made not dumpable, which also
// covers a core_pattern that pipes cores to a collector. The first thing
// main does.
void keep_secrets_out_of_core_dumps();

}  // namespace platform
