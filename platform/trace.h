// The record of what went over the cable: every port access the program
// makes, one line each, appended to a file:
//   R ADDR VALUE / W ADDR VALUE      byte accesses
//   R16 ADDR VALUE / W16 ADDR VALUE  16-bit accesses
// ADDR and VALUE in hexadecimal.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/services.h"

namespace platform {

class TraceFile : public PortObserver {
 public:
  // Opens `path` for appending; nullptr and the reason in `error` if it can't.
  static std::unique_ptr<TraceFile> open(const std::string& path, std::string* error);
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile() override;

  void access(char kind, int width, std::uint16_t address, std::uint16_t value) override;
  void flush() override;

 private:
  explicit TraceFile(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace platform
