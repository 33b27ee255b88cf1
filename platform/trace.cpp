#include "platform/trace.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::unique_ptr<TraceFile> TraceFile::open(const std::string& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TraceFile>(new TraceFile(f));
}

TraceFile::~TraceFile() {
  if (file_) std::fclose(file_);
}

void TraceFile::access(char kind, int width, std::uint16_t address, std::uint16_t value) {
  if (width == 16)
    std::fprintf(file_, "%c16 %03X %04X\n", kind, address, value);
  else
    std::fprintf(file_, "%c %03X %02X\n", kind, address, value);
}

void TraceFile::flush() { std::fflush(file_); }

}  // namespace platform
