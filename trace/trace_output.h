// What the two traces share: how a trace file is opened for a run.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// A trace file for this run: a regular file, readable by its owner only when
// it is new, locked against other runs; without `append` it is emptied once
// locked. nullptr and the reason in `error` if it can't be had.
std::FILE* open_trace(const std::string& path, bool append, std::string* error);

}  // namespace platform
