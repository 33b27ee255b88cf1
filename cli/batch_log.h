// The batch's log: a CSV file appended to, never truncated past what it
// held, locked for the run, with its header row when it starts empty. Each
// row goes to the file in one write(2); a row that does not reach it whole
// (a full disk, a file size limit) is cut off again, so that the file holds
// only whole rows and the next run does not append onto half a row.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace cli {

class BatchLog {
 public:
  // No file without `path`. A usage failure when the file cannot be used; a
  // failure (status 1) when its header row does not reach it.
  explicit BatchLog(const std::optional<std::string>& path);
  ~BatchLog();
  BatchLog(const BatchLog&) = delete;
  BatchLog& operator=(const BatchLog&) = delete;

  // Appends the row; what went wrong, naming the file, when it did not
  // reach the file whole (and the file is as it was before).
  std::optional<std::string> row(const std::string& text);

  // The time column of a row for the time `t`.
  static std::string time_text(std::time_t t);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace cli
