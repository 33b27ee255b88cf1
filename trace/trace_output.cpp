#include "trace/trace_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files.h"

namespace platform {

namespace {

// A trace file that is removed as often as it is opened (by runs that made
// it and ended refused) is given up on.
constexpr int kOpenAttempts = 100;

}  // namespace

std::unique_ptr<TraceOutput> TraceOutput::open(const std::string& name, Kind kind,
                                               const std::optional<std::string>& kept, std::string* error) {
  const std::string target = resolved(name);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool created = false;
    const int fd = open_or_make(target, name, O_WRONLY | (kind == Kind::kAppended ? O_APPEND : 0), kPrivateFileMode,
                                &created, error);
    if (fd < 0) return nullptr;
    struct stat st {};
    const auto busy = lock_for_run(fd, name);
    if (!busy && !names(target, fd)) {
      // Removed by the run that made it, once it let it go: this run
      // holds a file no other run will open, and starts over.
      ::close(fd);
      continue;
    }
    if (busy) {
      *error = *busy;
    } else if (::fstat(fd, &st) == 0 && kept && st.st_size > 0) {
      *error = *kept;  // written since it was first looked at: kept all the same
    } else if (std::FILE* f = ::fdopen(fd, kind == Kind::kAppended ? "a" : "w")) {
      return std::unique_ptr<TraceOutput>(new TraceOutput(f, name, target, kind, created));
    } else {
      *error = name + ": " + std::strerror(errno);
    }
    // A file this run made goes again, but never while another run holds it.
    if (created && !busy && names(target, fd)) ::unlink(target.c_str());
    ::close(fd);
    return nullptr;
  }
  *error = name + ": is removed as often as it is made";
  return nullptr;
}

TraceOutput::~TraceOutput() {
  if (!begun_) discard();
  std::fclose(file_);
}

bool TraceOutput::begin() {
  if (begun_) return false;
  begun_ = true;
  if (kind_ == Kind::kReplaced && !created_ && ::ftruncate(::fileno(file_), 0) != 0) fail(errno);
  return true;
}

void TraceOutput::discard() {
  if (begun_ || !created_) return;
  // Removed only while it is the file this run made, empty: one that holds
  // something is another program's.
  struct stat st {};
  if (names(path_, ::fileno(file_)) && ::fstat(::fileno(file_), &st) == 0 && st.st_size == 0) ::unlink(path_.c_str());
  created_ = false;
}

void TraceOutput::fail(int err) {
  if (!error_) error_ = name_ + ": " + std::strerror(err);
}

}  // namespace platform
