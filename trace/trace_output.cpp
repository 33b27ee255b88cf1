#include "trace/trace_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files.h"

namespace platform {

std::unique_ptr<TraceOutput> TraceOutput::open(const std::string& name, Kind kind,
                                               const std::optional<std::string>& kept, std::string* error) {
  const std::string target = resolved(name);
  bool created = false;
  const int fd = open_or_make(target, name, O_WRONLY | (kind == Kind::kAppended ? O_APPEND : 0), kPrivateFileMode,
                              &created, error);
  if (fd < 0) return nullptr;
  struct stat st {};
  const auto busy = lock_for_run(fd, name);
  if (busy) {
    *error = *busy;
  } else if (::fstat(fd, &st) == 0 && kept && st.st_size > 0) {
    *error = *kept;  // written since it was first looked at: kept all the same
  } else if (std::FILE* f = ::fdopen(fd, kind == Kind::kAppended ? "a" : "w")) {
    return std::unique_ptr<TraceOutput>(new TraceOutput(f, name, target, kind, created));
  } else {
    *error = name + ": " + std::strerror(errno);
  }
  if (created && names(target, fd)) ::unlink(target.c_str());
  ::close(fd);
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
