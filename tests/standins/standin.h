// The configuration the preloaded stand-ins read from the environment: one
// entry each (a port, a chip, a device) separated by ';', each
// "N:option,option...". Read with the libc calls alone, as the stand-ins run
// inside the program before anything of it has started.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct StandinEntry {
  int number = 0;
  std::vector<std::string> options;
};

inline std::vector<StandinEntry> standin_entries(const char* variable) {
  std::vector<StandinEntry> entries;
  const char* configured = std::getenv(variable);
  std::stringstream all(configured ? configured : "");
  std::string one;
  while (std::getline(all, one, ';')) {
    if (one.empty()) continue;
    const auto colon = one.find(':');
    StandinEntry entry;
    entry.number = std::atoi(one.substr(0, colon).c_str());
    std::stringstream options(colon == std::string::npos ? "" : one.substr(colon + 1));
    std::string o;
    while (std::getline(options, o, ',')) entry.options.push_back(o);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace testing_support
