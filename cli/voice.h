// The one writer of the program's lines on standard error: "km7704: ..."
// for results, prompts, errors and the lists of what differs. Every line
// erases the transfer's progress line first, so that no line ever starts
// behind it; -q keeps all but errors back (what verify finds different
// too: its status says it, as cmp -s), -v lets details through.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/services.h"

namespace cli {

class Voice {
 public:
  explicit Voice(std::FILE* err = stderr) : err_(err) {}

  void set_quiet(bool quiet) { quiet_ = quiet; }
  void set_verbose(bool verbose) { verbose_ = verbose; }
  // The progress line to erase before each line; nullptr for none.
  void set_progress(platform::Frontend* progress) { progress_ = progress; }
  platform::Frontend* progress() const { return progress_; }

  // A result or a prompt; not with -q.
  void say(const std::string& line) const;
  // Where and how long; only with -v.
  void detail(const std::string& line) const;
  // An error, always.
  void error(const std::string& line) const;
  // What a comparison found different; not with -q (the status tells it).
  void difference(const std::string& line) const;
  // Differences: the first ten lines, then "and N more WHATs differ" (or "and 1 more
  // WHAT differs") for the rest; `what` is one: "word", "setting".
  void first_ten(const std::vector<std::string>& lines, const char* what) const;
  // Text as it is (a usage), after the progress line is erased.
  void text(const std::string& text) const;
  // The bell, for a technician who looks away; not with -q.
  void bell() const;

 private:
  void line(const std::string& text) const;
  void erase_progress() const;

  std::FILE* err_;
  bool quiet_ = false;
  bool verbose_ = false;
  platform::Frontend* progress_ = nullptr;
};

// A count and its noun, plural but for one: "1 word", "2 words".
std::string counted(std::size_t n, const std::string& noun);

}  // namespace cli
