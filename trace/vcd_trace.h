// The VCD trace: the adapter's lines as a Value Change Dump with the times
// of the clock in use (bench time on the virtual bench, the monotonic clock
// on real ports): CS, SK, DI (data bits 2, 3, 0), DO (status bit 5) and the
// adapter enable lines EN4 to EN7 (data bits 4 to 7), for PulseView and
// sigrok's Microwire and 93xx EEPROM decoders. The lines are those of the
// port that first clocks SK with CS high (the adapter's); what happened on
// that port before (detection, adapter enable) is written when it is known.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trace/trace_output.h"

namespace platform {

class VcdTrace : public RunTrace {
 public:
  // Creates (or replaces, once the run begins) `path` (TraceOutput::open,
  // `kept` as there); nullptr and the reason in `error` if it can't.
  static std::unique_ptr<VcdTrace> open(const std::string& path, std::string* error,
                                        const std::optional<std::string>& kept = std::nullopt);
  VcdTrace(const VcdTrace&) = delete;
  VcdTrace& operator=(const VcdTrace&) = delete;
  ~VcdTrace() override;

  void access(char kind, int width, std::uint16_t address, std::uint16_t value) override;
  void flush() override;
  // DI and DO keep their levels while a secret goes over them; the ELIDED
  // line is high meanwhile.
  void secret(bool on) override;
  std::optional<std::string> error() const override { return out_->error(); }
  void end(bool keep) override;

 private:
  explicit VcdTrace(std::unique_ptr<TraceOutput> out) : out_(std::move(out)), file_(out_->file()) {}
  // The header, written when the run begins.
  void begin();
  struct Event {
    std::uint64_t t_ns;
    std::uint16_t base;
    bool status;  // a status read (DO), else a data write
    std::uint8_t value;
  };
  void apply(const Event& e);
  void change(int line, bool level, std::uint64_t t_ns);
  void write_time(std::uint64_t t_ns);

  std::unique_ptr<TraceOutput> out_;
  std::FILE* file_;
  std::uint16_t adapter_base_ = 0;  // 0 until SK first rises with CS high
  std::vector<Event> before_;       // the events of every port until then
  std::uint8_t levels_ = 0;         // bit n: line n of kLines
  bool started_ = false;
  std::uint64_t start_ns_ = 0;
  std::uint64_t written_ns_ = 0;
  bool time_written_ = false;
  bool last_was_sk_fall_ = false;  // the last data write lowered SK
  bool secret_ = false;
};

}  // namespace platform
