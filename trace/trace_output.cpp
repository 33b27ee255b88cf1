#include "trace/trace_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace platform {

std::FILE* open_trace(const std::string& path, bool append, std::string* error) {
  const int fd = open_regular(path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), kPrivateFileMode, error);
  if (fd < 0) return nullptr;
  if (const auto busy = lock_for_run(fd, path)) {
    *error = *busy;
    ::close(fd);
    return nullptr;
  }
  if (!append && ::ftruncate(fd, 0) != 0) {
    *error = path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, append ? "a" : "w");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace platform
