#include "tests/standins/standin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "adapters/pager_file.h"

namespace testing_support {

int fail(int err) {
  errno = err;
  return -1;
}

std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t monotonic_ms() { return monotonic_ns() / 1'000'000u; }

void append_line(const std::string& file, const std::string& line) {
  const int fd =
      real<int (*)(const char*, int, ...)>("open")(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  real<int (*)(int)>("close")(fd);
}

std::vector<StandinEntry> standin_entries(const char* variable) {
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

std::string standin_setting(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? value : "";
}

void StandinPager::configure(const std::string& prefix) {
  file_ = standin_setting((prefix + "_PAGER").c_str());
  lines_file_ = standin_setting((prefix + "_LINES").c_str());
  const std::string us = standin_setting((prefix + "_WRITE_CYCLE_US").c_str());
  if (!us.empty()) chip.set_write_cycle_ns(std::strtoull(us.c_str(), nullptr, 10) * 1000);
}

void StandinPager::load() {
  if (loaded_ || file_.empty()) return;
  loaded_ = true;
  platform::load_pager_file(file_, chip.words());
}

void StandinPager::save() {
  if (!file_.empty() && chip.take_changed()) platform::save_pager_file(file_, chip.words());
  using F = bench::Eeprom93C66::LineFault;
  if (!lines_file_.empty())
    append_line(lines_file_, "cs_sk_rose_together " + std::to_string(chip.line_faults(F::kCsSkRoseTogether)) +
                                 " sk_outside_instruction " +
                                 std::to_string(chip.line_faults(F::kSkOutsideInstruction)) + "\n");
}

}  // namespace testing_support
