// How a command fails: it throws a Failure with its exit status and the
// reason, and the dispatch says the reason once and returns the status.
// 1: the adapter, the pager, the transfer or a file failed; 2: a usage
// error or a value the screen would refuse; 128 + N: signal N stopped it.
// verify's are cmp's instead: 0 the same, 1 different, 2 trouble (no pager,
// no adapter, a file or a settings file that cannot be read).
#pragma once

#include <string>

namespace cli {

struct Failure {
  int status;
  std::string message;
};

[[noreturn]] inline void fail(int status, const std::string& message) { throw Failure{status, message}; }

// How a file that is there already is kept: "FILE: exists; --force replaces
// it", or what another option does to it ("--trace-append appends to").
inline std::string kept_unless(const std::string& path, const char* option_does) {
  return path + ": exists; " + option_does + " it";
}
// What --trace-append does to a text trace that holds something.
inline constexpr const char* kTraceAppendDoes = "--trace-append appends to";
inline std::string kept_unless_forced(const std::string& path) { return kept_unless(path, "--force replaces"); }

// verify's statuses other than 0.
inline constexpr int kStatusDifferent = 1;
inline constexpr int kStatusTrouble = 2;
// What verify found different: the one failure of verify that is not trouble.
struct Differences : Failure {};
[[noreturn]] inline void fail_different(const std::string& message) { throw Differences{{kStatusDifferent, message}}; }
// The status of a run whose command succeeded but whose outputs did not (a
// trace, the pager file, standard output or error): for verify, trouble.
inline int failed_after(const std::string& command) { return command == "verify" ? kStatusTrouble : 1; }

}  // namespace cli
