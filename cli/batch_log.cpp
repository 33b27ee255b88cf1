#include "cli/batch_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/failure.h"
#include "platform/files.h"

namespace cli {

namespace {

constexpr const char* kHeader =
    "time,result,address_a,address_b,address_c,address_d,frequency,before_a,before_b,before_c,before_d,language";

}  // namespace

BatchLog::BatchLog(const std::optional<std::string>& path) : path_(path ? *path : "") {
  if (!path) return;
  std::string error;
  const int fd = platform::open_regular(*path, O_WRONLY | O_APPEND | O_CREAT, 0644, &error);
  if (fd < 0) fail(2, "--log: " + error);
  if (const auto busy = platform::lock_for_run(fd, *path)) {
    ::close(fd);
    fail(2, "--log: " + *busy);
  }
  struct stat st {};
  ::fstat(fd, &st);
  file_ = ::fdopen(fd, "a");
  if (st.st_size == 0) row(kHeader);
}

BatchLog::~BatchLog() {
  if (file_) std::fclose(file_);
}

void BatchLog::row(const std::string& text) {
  if (!file_) return;
  if (std::fprintf(file_, "%s\n", text.c_str()) < 0 || std::fflush(file_) != 0)
    fail(1, "--log: " + path_ + ": " + std::strerror(errno));
}

}  // namespace cli
