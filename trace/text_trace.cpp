#include "trace/text_trace.h"

#include <cerrno>
#include <cstring>

#include "platform/hex_text.h"
#include "trace/trace_output.h"

namespace platform {

namespace {

// "R16 378 DF55", "W 378 04": the kind, the width when 16, the address in
// three digits and the value in as many as its width needs.
std::string trace_line(char kind, int width, std::uint16_t address, std::uint16_t value) {
  std::string line(1, kind);
  if (width == 16) line += "16";
  return line + ' ' + hex_digits(address, 3) + ' ' + hex_digits(value, width == 16 ? 4 : 2);
}

}  // namespace

std::unique_ptr<TraceFile> TraceFile::open(const std::string& path, std::string* error,
                                           const std::optional<std::string>& kept) {
  auto out = TraceOutput::open(path, TraceOutput::Kind::kAppended, kept, error);
  return out ? std::unique_ptr<TraceFile>(new TraceFile(std::move(out))) : nullptr;
}

TraceFile::~TraceFile() { write_pending(); }

void TraceFile::end(bool keep) {
  if (keep) out_->begin();
  out_->discard();
}

void TraceFile::write_pending() {
  if (repeats_ == 0) return;
  if (repeats_ == 1)
    std::fprintf(file_, "%s\n", pending_.c_str());
  else
    std::fprintf(file_, "%s x%lu\n", pending_.c_str(), repeats_);
  repeats_ = 0;
}

void TraceFile::secret(bool on) {
  if (on == secret_) return;
  out_->begin();
  secret_ = on;
  if (on) {
    write_pending();
    elided_ = 0;
  } else {
    std::fprintf(file_, "# %lu accesses elided: they carry the pager password word\n", elided_);
  }
}

void TraceFile::access(char kind, int width, std::uint16_t address, std::uint16_t value) {
  out_->begin();
  if (secret_) {
    ++elided_;
    return;
  }
  const std::string line = trace_line(kind, width, address, value);
  if (repeats_ > 0 && pending_ == line) {
    ++repeats_;
    return;
  }
  write_pending();
  pending_ = line;
  repeats_ = 1;
}

void TraceFile::flush() {
  write_pending();
  if (std::fflush(file_) != 0) out_->fail(errno);
}

}  // namespace platform
