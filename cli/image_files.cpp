#include "cli/image_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "adapters/pager_file.h"
#include "cli/failure.h"
#include "cli/overrides.h"
#include "platform/files.h"
#include "platform/hex_text.h"
#include "record/image_layout.h"

namespace cli {

namespace {

Words load_standard_input() {
  std::array<std::uint8_t, platform::kPagerFileSize + 1> bytes{};
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stdin);
  if (std::ferror(stdin)) fail(2, std::string("standard input: ") + std::strerror(errno));
  if (got != platform::kPagerFileSize)
    fail(2, "standard input: holds " + std::to_string(got) + (got > platform::kPagerFileSize ? " or more" : "") +
                " bytes; a pager file holds " + std::to_string(platform::kPagerFileSize));
  platform::PagerBytes file{};
  std::copy_n(bytes.begin(), file.size(), file.begin());
  return platform::words_of(file);
}

}  // namespace

std::string input_name(const std::string& path) { return path == "-" ? std::string("standard input") : path; }

Words load_image(const std::string& path) {
  if (path == "-") return load_standard_input();
  Words words{};
  const platform::PagerLoadResult loaded = platform::load_pager_file(path, words);
  if (loaded.outcome == platform::PagerLoad::kMissing) fail(2, path + ": no such file");
  if (loaded.outcome == platform::PagerLoad::kRefused) fail(2, loaded.error);
  return words;
}

void require_output_not_terminal(const char* what) {
  if (::isatty(STDOUT_FILENO))
    fail(2, std::string("standard output is a terminal; send the ") + what + " to a file or a pipe");
}

void write_image_to_output(const Words& words) {
  require_output_not_terminal("image");
  const platform::PagerBytes bytes = platform::bytes_of(words);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

std::optional<std::string> save_image_file(const std::string& path, const Words& words, bool replace) {
  // A link is followed once: its target is the file replaced (keeping its
  // mode but for other users' bits: the image holds the password) or made,
  // and the link stays, as for the pager file.
  const std::string target = platform::resolved(path);
  struct stat st {};
  const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (link && !platform::link_may_be_followed(path, st)) return path + ": " + platform::kForeignLink;
  auto error = platform::save_pager_file(link ? target : path, words, replace, platform::kPrivateFileMode,
                                         platform::kPrivateModeBits);
  // The reason names the file as the user named it.
  if (error && link && error->rfind(target, 0) == 0) error = path + error->substr(target.size());
  return error;
}

bool check_output_file(const std::string& path, bool force) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !platform::link_may_be_followed(path, st))
    fail(2, path + ": " + platform::kForeignLink);
  // Through a link: what it leads to is judged (a link to nothing, or to
  // a place that cannot be looked at, is no file to keep).
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ELOOP) fail(2, path + ": " + platform::kLinkLoop);
    return false;
  }
  if (!S_ISREG(st.st_mode)) fail(2, path + ": " + platform::kNotRegularFile);
  // Another run's trace, log, lock or pager file is never replaced, forced or not.
  if (const auto held = platform::held_by_a_run(platform::resolved(path))) fail(2, *held);
  refuse_unless(force, kept_unless_forced(path));
  return true;
}

std::string word_difference(int n, const std::string& first, std::uint16_t a, const std::string& second,
                            std::uint16_t b) {
  const std::string word = "word " + std::to_string(n);
  // Returns before either value is formatted, so neither can reach the message.
  if (n == kPasswordSlot) return word + kPasswordDiffers;
  return word + ": " + first + " " + platform::hex_word(a) + ", " + second + " " + platform::hex_word(b);
}

}  // namespace cli
