// libFuzzer target: the whole program on the virtual bench, driven by
// arbitrary key codes and bench faults (see program_check.h).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/program_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::Outcome outcome = fuzzing::run_and_check(data, size);
  if (!outcome.ok) {
    std::fprintf(stderr, "broken: %s\n", outcome.failure.c_str());
    std::abort();
  }
  return 0;
}
