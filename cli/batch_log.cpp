#include "cli/batch_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// What the batch says of a log whose last row has no line end (cut short
// by hand or by another program), and why it refuses one that ends inside
// a quoted field.
constexpr const char* kNoLineEndText = ": its last row has no line end; one is written before the rows appended";
constexpr const char* kOpenQuoteText =
    ": it ends inside a quoted field that is never closed, so the rows appended would be swallowed by the quote";

// How a file's content ends, as a CSV reader (RFC 4180) reads it, and as
// much of its first row as tells whether it is the header `header`.
struct ContentEnd {
  bool open_quote = false;  // inside a quoted field
  bool line_open = false;   // after a row without its line end
  bool read = true;         // the whole content was read
  std::string first;        // its first bytes, up to the header's size and one
};

ContentEnd content_end(int fd, std::size_t first_size) {
  ContentEnd end;
  bool field_start = true;   // the next byte begins a field
  bool quoted = false;       // inside a quoted field
  bool after_quote = false;  // a quote inside it: its end, or the first of two
  char last = '\n';
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    end.read = n == 0;
    if (n <= 0) break;
    if (end.first.size() < first_size)
      end.first.append(chunk, std::min(static_cast<std::size_t>(n), first_size - end.first.size()));
    for (ssize_t i = 0; i < n; ++i) {
      const char ch = chunk[i];
      if (quoted) {
        if (!after_quote) {
          after_quote = ch == '"';
          continue;
        }
        after_quote = false;
        if (ch == '"') continue;  // a doubled quote: one in the field
        quoted = false;
      }
      if (ch == ',' || ch == '\n' || ch == '\r') {
        field_start = true;
      } else {
        quoted = ch == '"' && field_start;
        field_start = false;
      }
    }
    last = chunk[n - 1];
    at += n;
  }
  end.open_quote = quoted && !after_quote;
  end.line_open = last != '\n' && last != '\r';
  return end;
}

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
    // Where the file can be read (it is open for appending only): its
    // first row, as far as this version's header and the line end after
    // it, and how its content ends.
    std::string ignored;
    const int in = platform::open_regular(path_, O_RDONLY, 0, &ignored);
    if (in < 0) return;
    const ContentEnd end = content_end(in, header.size() + 1);
    ::close(in);
    if (!end.read) return;
    if (end.open_quote) {
      ::close(fd_);
      fd_ = -1;
      fail(2, "--log: " + path_ + kOpenQuoteText + "; no pager was touched");
    }
    if (end.first != header + '\n' && !(end.line_open && end.first == header))
      notes_.push_back("--log: " + path_ + ": its first row is not this version's header; the rows appended have the " +
                       "columns " + header);
    if (end.line_open) {
      if (const auto refused = append("")) fail(1, "--log: " + *refused + "; no pager was touched");
      notes_.push_back("--log: " + path_ + kNoLineEndText);
    }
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
