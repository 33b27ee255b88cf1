// The program's lines: each erases the transfer's progress line first, so
// that no line starts behind it, and -q and -v keep back what they should.
#include "cli/voice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Progress that marks, in the same stream, where it was erased.
class MarkedProgress : public platform::Frontend {
 public:
  explicit MarkedProgress(std::FILE* f) : f_(f) {}
  void show(const platform::Console&) override {}
  void tick(const platform::Console&) override {}
  void clear() override { std::fputs("<erased>", f_); }

 private:
  std::FILE* f_;
};

struct Captured {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  std::string done() {
    std::fclose(f);
    std::string s = text;
    std::free(text);
    return s;
  }
};

TEST(Voice, EveryLineErasesTheProgressFirst) {
  Captured err;
  MarkedProgress progress(err.f);
  cli::Voice voice(err.f);
  voice.set_progress(&progress);
  voice.say("reading");
  voice.first_ten({"word 1: a", "word 2: b"}, "word");
  voice.error("failed");
  voice.text("Try it.\n");
  EXPECT_EQ(err.done(),
            "<erased>km7704: reading\n<erased>km7704: word 1: a\n<erased>km7704: word 2: b\n"
            "<erased>km7704: failed\n<erased>Try it.\n");
}

// A name from outside (a line's consumer, a chip's label) is shown, never
// obeyed: its control characters, C1 ones too, and every byte that is not
// part of a valid UTF-8 character as \xHH; its valid characters as they are.
TEST(Voice, ControlCharactersAndBytesThatAreNotUtf8AreShown) {
  Captured err;
  cli::Voice(err.f).error(
      "used by x\x1b[31m\xff\xfe, lab\xc3\x28, \xc2\x9b"
      "2J, \xed\xa0\x80, \xc0\xaf, \xe2\x82");
  EXPECT_EQ(err.done(),
            "km7704: used by x\\x1B[31m\\xFF\\xFE, lab\\xC3(, \\xC2\\x9B2J, \\xED\\xA0\\x80, \\xC0\\xAF, "
            "\\xE2\\x82\n");
  Captured kept;
  cli::Voice(kept.f).error(
      "Gr\xc3\xbc\xc3\x9f"
      "e \xe2\x82\xac \xf0\x9f\x93\x9f \xc2\xa0");
  EXPECT_EQ(kept.done(),
            "km7704: Gr\xc3\xbc\xc3\x9f"
            "e \xe2\x82\xac \xf0\x9f\x93\x9f \xc2\xa0\n");
}

TEST(Voice, TheFirstTenThenACount) {
  std::vector<std::string> lines;
  for (int n = 0; n < 13; ++n) lines.push_back("word " + std::to_string(n));
  Captured err;
  cli::Voice(err.f).first_ten(lines, "word");
  const std::string text = err.done();
  EXPECT_NE(text.find("km7704: word 9\nkm7704: and 3 more words differ\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("word 10"), std::string::npos);
}

TEST(Voice, QuietKeepsAllButErrorsAndVerboseAddsDetails) {
  Captured err;
  cli::Voice voice(err.f);
  voice.set_quiet(true);
  voice.say("result");
  voice.bell();
  voice.error("error");
  voice.set_quiet(false);
  voice.detail("hidden");
  voice.set_verbose(true);
  voice.detail("detail");
  EXPECT_EQ(err.done(), "km7704: error\nkm7704: detail\n");
}

}  // namespace
