// Lines a test drives: a LineDriver with the bench's 93C66 behind CS, SK,
// DI and DO, the presence loop looped back when it is wired, on a clock of
// its own that each line access advances by what one costs a GPIO chip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "adapters/adapter_lines.h"
#include "adapters/line_ports.h"
#include "bench/eeprom_93c66.h"
#include "platform/services.h"

namespace testing_support {

class TestLines : public platform::LineDriver, public platform::Clock {
 public:
  static constexpr std::uint64_t kAccessNs = 1500;

  explicit TestLines(const platform::LineMap& map) : map_(map) {}

  bool acquire(std::uint64_t high_outputs) override;
  void set(std::uint64_t mask, std::uint64_t levels) override;
  std::uint64_t get(std::uint64_t mask) override;
  void release() override;
  std::optional<std::string> failure() const override { return failure_; }

  std::uint64_t now_ns() override { return now_; }
  void delay_ms(unsigned ms) override { now_ += std::uint64_t{ms} * 1'000'000; }
  void hold_ns(std::uint32_t ns) override { now_ += ns; }

  bool level(platform::AdapterLine line) const;

  bench::Eeprom93C66 chip;
  bool loop_broken = false;        // the loop's return reads low
  std::optional<long> fail_after;  // line accesses before the lines fail
  std::uint64_t levels = 0;        // the output lines, bit n line n
  std::uint64_t last_set_mask = 0, last_set_levels = 0;
  long sets = 0, gets = 0, acquires = 0, releases = 0;
  bool held = false;

 private:
  void access();
  platform::LineMap map_;
  std::uint64_t now_ = 0;
  long accesses_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace testing_support
