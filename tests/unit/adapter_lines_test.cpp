// The --lines map: what each text gives over each back end's defaults, and
// the message that names what is wrong.
#include "adapters/adapter_lines.h"

#include <gtest/gtest.h>

namespace {

using platform::LineBackend;

struct MapCase {
  LineBackend backend;
  const char* text;
  const char* map;  // line_map_text of the result; nullptr: refused
  const char* error;
};

constexpr MapCase kCases[] = {
    {LineBackend::kGpio, "cs=23", "cs=23,sk=24,di=17,do=27", ""},
    {LineBackend::kFtdi, "cs=3", "cs=3,sk=0,di=1,do=2", ""},
    {LineBackend::kGpio, "cs=5,sk=6,di=13,do=19", "cs=5,sk=6,di=13,do=19", ""},
    {LineBackend::kGpio, "loop-out=22,loop-in=25", "cs=23,sk=24,di=17,do=27,loop-out=22,loop-in=25", ""},
    {LineBackend::kFtdi, "en4=8,en7=15", "cs=3,sk=0,di=1,do=2,en4=8,en7=15", ""},
    {LineBackend::kGpio, "do=63", "cs=23,sk=24,di=17,do=63", ""},
    {LineBackend::kGpio, "", nullptr, "names no line"},
    {LineBackend::kGpio, "cs=5,", nullptr, "an empty item"},
    {LineBackend::kGpio, "clk=5", nullptr,
     "'clk' is not a line (cs, sk, di, do, loop-out, loop-in, en4, en5, en6, en7)"},
    {LineBackend::kGpio, "cs=5,cs=6", nullptr, "'cs' is given more than once"},
    {LineBackend::kGpio, "cs=64", nullptr, "'cs=64': not a line number (0 to 63)"},
    {LineBackend::kGpio, "cs=x", nullptr, "'cs=x': not a line number (0 to 63)"},
    {LineBackend::kGpio, "cs", nullptr, "'cs': not a line number (0 to 63)"},
    {LineBackend::kGpio, "cs=-1", nullptr, "'cs=-1': not a line number (0 to 63)"},
    {LineBackend::kGpio, "sk=23", nullptr, "'sk=23': line 23 is cs's by default too"},
    {LineBackend::kFtdi, "cs=4,di=4", nullptr, "'di=4': line 4 is cs's too"},
    {LineBackend::kGpio, "loop-out=5", nullptr, "loop-out needs loop-in: the loop is wired both ways or not at all"},
    {LineBackend::kGpio, "loop-in=5", nullptr, "loop-in needs loop-out: the loop is wired both ways or not at all"},
};

TEST(AdapterLines, EachTextGivesItsMapOrNamesWhatIsWrong) {
  for (const MapCase& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto parsed = platform::parse_line_map(c.text, platform::default_line_map(c.backend));
    if (c.map) {
      ASSERT_TRUE(parsed.map) << parsed.error;
      EXPECT_EQ(platform::line_map_text(*parsed.map), c.map);
    } else {
      EXPECT_FALSE(parsed.map);
      EXPECT_EQ(parsed.error, c.error);
    }
  }
}

TEST(AdapterLines, DefaultsWireTheFourChipLinesAndNoLoop) {
  EXPECT_EQ(platform::line_map_text(platform::default_line_map(LineBackend::kGpio)), "cs=23,sk=24,di=17,do=27");
  EXPECT_EQ(platform::line_map_text(platform::default_line_map(LineBackend::kFtdi)), "cs=3,sk=0,di=1,do=2");
  EXPECT_FALSE(platform::default_line_map(LineBackend::kGpio).has_loop());
}

}  // namespace
