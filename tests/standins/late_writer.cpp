// Another program that writes a file just before km7704 opens it: preloaded,
// it writes KM7704_LATE_TEXT into KM7704_LATE_FILE (making it where there is
// none) at the first opening of that path for writing, then lets the opening
// go on. What the program looked at before (stat) saw the file as it was;
// what it opens is the file as the other program left it: the moment
// between a check and a use, made certain.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/standins/standin.h"

namespace {

bool written = false;

void write_first(const char* path, int flags) {
  if (written || (flags & O_ACCMODE) == O_RDONLY) return;
  const char* file = std::getenv("KM7704_LATE_FILE");
  const char* text = std::getenv("KM7704_LATE_TEXT");
  if (!file || !text || std::strcmp(file, path) != 0) return;
  written = true;
  testing_support::append_line(file, std::string(text) + "\n");
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  write_first(path, flags);
  return testing_support::real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  write_first(path, flags);
  return testing_support::real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  write_first(path, flags);
  return testing_support::real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

}  // extern "C"
