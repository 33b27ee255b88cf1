// The batch's log: a CSV file (RFC 4180) appended to, never truncated past
// what it held, locked for the run, with its header row (kLogColumns) when
// it starts empty. Each row goes to the file in one write(2); a row that
// does not reach it whole (a full disk, a file size limit) is cut off
// again, so that the file holds only whole rows and the next run does not
// append onto half a row.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The log's columns, in the order of a row's fields: the time (UTC), ok or
// failed, the four addresses and the frequency written, the addresses the
// pager held before, its language, and why it failed.
inline constexpr const char* kLogColumns[] = {"time_utc",  "result",    "address_a", "address_b", "address_c",
                                              "address_d", "frequency", "before_a",  "before_b",  "before_c",
                                              "before_d",  "language",  "reason"};

// A row's fields as one CSV line (without its line end): a field holding a
// comma, a double quote or a line end is quoted, its double quotes doubled.
std::string csv_line(const std::vector<std::string>& fields);

class BatchLog {
 public:
  // No file without `path`. A usage failure when the file cannot be used
  // (one whose content ends inside a quoted field too: the rows appended
  // would be part of that field); a failure (status 1) when its header row,
  // or the line end its last row lacks, does not reach it.
  explicit BatchLog(const std::optional<std::string>& path);
  ~BatchLog();
  BatchLog(const BatchLog&) = delete;
  BatchLog& operator=(const BatchLog&) = delete;

  // Appends the row, a field for each column; what went wrong, naming the
  // file, when it did not reach the file whole (and the file is as it was
  // before).
  std::optional<std::string> row(const std::vector<std::string>& fields);

  // For a file that held rows already: what to say, once, when its first
  // row is not the header this version writes (a log begun before the
  // reason column), whose rows are then appended all the same, and when
  // its last row had no line end (which was then written, so that the rows
  // appended start on a line of their own).
  const std::vector<std::string>& notes() const { return notes_; }

  // The time column of a row for the time `t`.
  static std::string time_text(std::time_t t);

 private:
  std::optional<std::string> append(const std::string& line);

  std::string path_;
  int fd_ = -1;
  std::vector<std::string> notes_;
};

}  // namespace cli
