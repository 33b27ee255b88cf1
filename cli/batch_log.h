// The batch's log: a CSV file appended to, never truncated, locked for the
// run, with its header row when it starts empty and one row flushed a
// time, so that a batch stopped at any point leaves every row it finished.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace cli {

class BatchLog {
 public:
  // No file without `path`. A usage failure when the file cannot be used.
  explicit BatchLog(const std::optional<std::string>& path);
  ~BatchLog();
  BatchLog(const BatchLog&) = delete;
  BatchLog& operator=(const BatchLog&) = delete;

  // A failure (status 1) when the row did not reach the file.
  void row(const std::string& text);

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace cli
