#include "cli/voice.h"

#include <algorithm>

#include "platform/hex_text.h"

namespace cli {

namespace {

constexpr std::size_t kListed = 10;

}  // namespace

void Voice::erase_progress() const {
  if (progress_) progress_->clear();
}

void Voice::line(const std::string& text) const {
  erase_progress();
  std::fprintf(err_, "km7704: %s\n", platform::visible_text(text).c_str());
  std::fflush(err_);
}

void Voice::say(const std::string& text) const {
  if (!quiet_) line(text);
}

void Voice::detail(const std::string& text) const {
  if (verbose_) say(text);
}

void Voice::error(const std::string& text) const { line(text); }

void Voice::difference(const std::string& text) const { say(text); }

void Voice::first_ten(const std::vector<std::string>& lines, const char* what) const {
  for (std::size_t n = 0; n < lines.size() && n < kListed; ++n) difference(lines[n]);
  const std::size_t more = lines.size() - std::min(lines.size(), kListed);
  if (more > 0) difference("and " + counted(more, std::string("more ") + what) + (more == 1 ? " differs" : " differ"));
}

std::string counted(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void Voice::text(const std::string& text) const {
  erase_progress();
  std::fputs(text.c_str(), err_);
  std::fflush(err_);
}

void Voice::bell() const {
  if (quiet_) return;
  std::fputc('\a', err_);
  std::fflush(err_);
}

}  // namespace cli
