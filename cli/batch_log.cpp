#include "cli/batch_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>

#include "cli/failure.h"
#include "platform/files.h"

namespace cli {

namespace {

// The time column is UTC, named so in the header, in the ISO 8601 form
// without an offset: spreadsheets (LibreOffice Calc, whatever its locale)
// read it as a date and time, where "+0000" after it makes it text.
constexpr const char* kTimeForm = "%Y-%m-%dT%H:%M:%S";

// What makes a field need its quotes.
constexpr const char* kQuotedFor = ",\"\r\n";

}  // namespace

std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t n = 0; n < fields.size(); ++n) {
    if (n > 0) line += ',';
    const std::string& f = fields[n];
    if (f.find_first_of(kQuotedFor) == std::string::npos) {
      line += f;
      continue;
    }
    line += '"';
    for (const char ch : f) line += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    line += '"';
  }
  return line;
}

std::string BatchLog::time_text(std::time_t t) {
  char s[32];
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::strftime(s, sizeof s, kTimeForm, &utc);
  return s;
}

BatchLog::BatchLog(const std::optional<std::string>& path) : path_(path ? *path : "") {
  if (!path) return;
  std::string error;
  const int fd = platform::open_regular(*path, O_WRONLY | O_APPEND | O_CREAT, 0644, &error);
  if (fd < 0) fail(2, "--log: " + error);
  if (const auto busy = platform::lock_for_run(fd, *path)) {
    ::close(fd);
    fail(2, "--log: " + *busy);
  }
  fd_ = fd;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(1, "--log: " + path_ + ": " + std::strerror(errno));
  const std::string header = csv_line({std::begin(kLogColumns), std::end(kLogColumns)});
  if (st.st_size != 0) {
    // Its first row, where the file can be read (it is open for appending
    // only): as far as this version's header and the line end after it.
    std::string ignored;
    const int in = platform::open_regular(path_, O_RDONLY, 0, &ignored);
    if (in < 0) return;
    std::string first(header.size() + 1, '\0');
    const ssize_t n = ::pread(in, first.data(), first.size(), 0);
    ::close(in);
    if (n >= 0 && first.substr(0, static_cast<std::size_t>(n)) != header + '\n')
      header_note_ = "--log: " + path_ + ": its first row is not this version's header; the rows appended have the " +
                     "columns " + header;
    return;
  }
  if (const auto refused = append(header)) fail(1, "--log: " + *refused + "; no pager was touched");
}

BatchLog::~BatchLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> BatchLog::row(const std::vector<std::string>& fields) { return append(csv_line(fields)); }

std::optional<std::string> BatchLog::append(const std::string& text) {
  if (fd_ < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return path_ + ": " + std::strerror(errno);
  const std::string line = text + '\n';
  ssize_t n = 0;
  do {
    n = ::write(fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);  // a signal before anything was written: the row again
  if (n == static_cast<ssize_t>(line.size())) return std::nullopt;
  const std::string why =
      n < 0 ? std::string(std::strerror(errno))
            : "only " + std::to_string(n) + " of the row's " + std::to_string(line.size()) + " bytes were written";
  if (::ftruncate(fd_, st.st_size) != 0)
    return path_ + ": " + why + ", and cutting the half row off again failed: " + std::strerror(errno);
  return path_ + ": " + why + "; the row is not in the file";
}

}  // namespace cli
