// What the three preloaded stand-ins (ppdev, the GPIO character device and
// libftdi1) share, built once into one library that each links: the call
// they stand before, the machine's clock, their configuration from the
// environment, and the pager behind their adapter (the bench's 93C66 and its
// pager file). All of it uses the libc calls alone, as the stand-ins run
// inside the program before anything of it has started.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/eeprom_93c66.h"

// Hidden in each stand-in, so that stand-ins preloaded together each call
// their own copy: `real` then looks past the stand-in that calls it, where
// one copy bound for all of them (as an unoptimised build leaves it) looks
// past the first one loaded only and leads the others back to themselves.
#pragma GCC visibility push(hidden)
namespace testing_support {

// The function NAME as the next library defines it: the one a stand-in's
// own definition hides from the program.
template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A failed call as the kernel returns it: errno set to `err`, and -1.
int fail(int err);

// The machine's monotonic clock, in nanoseconds and in milliseconds.
std::uint64_t monotonic_ns();
std::uint64_t monotonic_ms();

// Appends `line` to `file` through the real open and close, so that a
// stand-in that interposes them does not see its own record.
void append_line(const std::string& file, const std::string& line);

// One entry of a stand-in's configuration (a port, a chip, a device):
// "N:option,option...".
struct StandinEntry {
  int number = 0;
  std::vector<std::string> options;
};

// The entries of the environment variable `variable`, separated by ';'.
std::vector<StandinEntry> standin_entries(const char* variable);

// The environment variable `variable`; empty when it is not set.
std::string standin_setting(const char* variable);

// The pager in a stand-in's adapter: the bench's 93C66 with the write cycle
// PREFIX_WRITE_CYCLE_US (microseconds; the chip's own when not set), its 256
// words kept in the pager file PREFIX_PAGER (none when not set): loaded
// once, saved whenever a word has changed since. At each save the file
// PREFIX_LINES (when set) gets the line "cs_sk_rose_together N
// sk_outside_instruction M": the chip's record of the line changes no
// instruction makes, since the program started.
class StandinPager {
 public:
  // Reads PREFIX_PAGER and PREFIX_WRITE_CYCLE_US, where the stand-in takes
  // them (some at their start, some at the program's first request).
  void configure(const std::string& prefix);
  // The pager file's words into the chip, the first time only.
  void load();
  // The chip's words into the pager file, if one changed since the last
  // save; its record of the lines into PREFIX_LINES.
  void save();
  bool has_file() const { return !file_.empty(); }

  bench::Eeprom93C66 chip;

 private:
  std::string file_;
  std::string lines_file_;
  bool loaded_ = false;
};

}  // namespace testing_support
#pragma GCC visibility pop
