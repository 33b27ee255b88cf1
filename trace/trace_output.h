// What the two traces share: how a trace file is opened for a run, and
// when it is changed. Nothing of a trace reaches its file before the run
// begins its port accesses (or ends well without any): a run refused before
// then leaves the file as it was, and a file it made is removed again.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/services.h"

namespace platform {

class TraceOutput {
 public:
  // How a file that holds something is taken: appended to (a text trace),
  // or replaced, emptied once the run begins (a VCD).
  enum class Kind { kAppended, kReplaced };
  // The trace file for this run at `path`, its links followed once: a
  // regular file, locked against other runs, readable by its owner only
  // when new. `kept`: the reason to refuse a file that holds something
  // (judged once it is open, so that a file written since it was first
  // looked at is not taken either); nullopt where one may be taken.
  // nullptr and the reason in `error` if it can't be had.
  static std::unique_ptr<TraceOutput> open(const std::string& path, Kind kind, const std::optional<std::string>& kept,
                                           std::string* error);
  TraceOutput(const TraceOutput&) = delete;
  TraceOutput& operator=(const TraceOutput&) = delete;
  // A file this run made and never began is removed.
  ~TraceOutput();

  // The run begins: the file is emptied first where it is replaced. True
  // the first time only (where a trace writes its header).
  bool begin();
  bool begun() const { return begun_; }
  // The run ends without having begun: a file this run made is removed.
  void discard();
  std::FILE* file() const { return file_; }
  const std::string& path() const { return name_; }
  std::optional<std::string> error() const { return error_; }
  void fail(int err);

 private:
  TraceOutput(std::FILE* file, std::string name, std::string path, Kind kind, bool created)
      : file_(file), name_(std::move(name)), path_(std::move(path)), kind_(kind), created_(created) {}

  std::FILE* file_;
  std::string name_;  // as the user named it
  std::string path_;  // the file it names, links followed
  Kind kind_;
  bool created_;
  bool begun_ = false;
  std::optional<std::string> error_;
};

// A trace of the run's port accesses in a TraceOutput.
class RunTrace : public PortObserver {
 public:
  // The run ends, well (`keep`) or refused: see TraceOutput::end.
  virtual void end(bool keep) = 0;
};

}  // namespace platform
