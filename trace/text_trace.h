// The text trace: every port access the program makes, one line each,
// appended to a file:
//   R ADDR VALUE / W ADDR VALUE      byte accesses
//   R16 ADDR VALUE / W16 ADDR VALUE  16-bit accesses
// ADDR and VALUE in hexadecimal. A run of identical accesses (the ready poll
// after each written word) is one line with the count: "R 379 6F x2990".
// The accesses that carry the pager password word (the 16 data clocks of a
// WRITE or READ of word 16) are one marked line instead:
//   "# 64 accesses elided: they carry the pager password word".
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "trace/trace_output.h"

namespace platform {

class TraceFile : public RunTrace {
 public:
  // Opens `path` for appending (TraceOutput::open, `kept` as there);
  // nullptr and the reason in `error` if it can't.
  static std::unique_ptr<TraceFile> open(const std::string& path, std::string* error,
                                         const std::optional<std::string>& kept = std::nullopt);
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile() override;

  void access(char kind, int width, std::uint16_t address, std::uint16_t value) override;
  void flush() override;
  void secret(bool on) override;
  std::optional<std::string> error() const override { return out_->error(); }
  void end(bool keep) override;

 private:
  explicit TraceFile(std::unique_ptr<TraceOutput> out) : out_(std::move(out)), file_(out_->file()) {}
  void write_pending();

  std::unique_ptr<TraceOutput> out_;
  std::FILE* file_;
  std::string pending_;  // the last line, not yet written
  unsigned long repeats_ = 0;
  bool secret_ = false;
  unsigned long elided_ = 0;
};

}  // namespace platform
