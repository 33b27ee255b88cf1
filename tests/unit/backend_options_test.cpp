// --gpio, --ftdi and --lines: what each command line chooses, the rules
// between them and the other port options, and the back end they open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/adapter_lines.h"
#include "adapters/backends.h"
#include "cli/backend.h"
#include "cli/options.h"
#include "cli/voice.h"

namespace {

cli::ParsedOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "km7704");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return cli::parse_options(static_cast<int>(args.size()), argv.data());
}

TEST(LineOptions, ChooseTheBackEndAndItsLinesOrSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* gpio;   // the chip chosen; nullptr: none
    const char* ftdi;   // the device chosen; nullptr: none
    const char* lines;  // the map; for a refused line, the error
  };
  const Case cases[] = {
      {{"--gpio", "/dev/gpiochip0"}, "/dev/gpiochip0", nullptr, "cs=23,sk=24,di=17,do=27"},
      {{"--ftdi"}, nullptr, "", "cs=3,sk=0,di=1,do=2"},
      {{"--ftdi=i:0x0403:0x6014", "dump", "x"}, nullptr, "i:0x0403:0x6014", "cs=3,sk=0,di=1,do=2"},
      {{"--ftdi", "--lines", "cs=8,loop-out=4,loop-in=5"}, nullptr, "", "cs=8,sk=0,di=1,do=2,loop-out=4,loop-in=5"},
      {{"--gpio", "/dev/gpiochip1", "--lines=en4=5"}, "/dev/gpiochip1", nullptr, "cs=23,sk=24,di=17,do=27,en4=5"},
      {{"--lines", "cs=1"}, nullptr, nullptr, "--lines needs --gpio or --ftdi"},
      {{"--gpio", "/dev/gpiochip0", "--ftdi"}, nullptr, nullptr, "--gpio and --ftdi exclude each other"},
      {{"--port", "/dev/parport0", "--gpio", "/dev/gpiochip0"},
       nullptr,
       nullptr,
       "--port and --gpio exclude each other"},
      {{"--ftdi", "--port", "/dev/parport0"}, nullptr, nullptr, "--port and --ftdi exclude each other"},
      {{"--simulate", "--ftdi"}, nullptr, nullptr, "--ftdi and --simulate exclude each other"},
      {{"--gpio", "/dev/gpiochip0", "--simulate"}, nullptr, nullptr, "--gpio and --simulate exclude each other"},
      {{"--gpio", "/dev/gpiochip0", "--lines", "sk=23"},
       nullptr,
       nullptr,
       "--lines: 'sk=23': line 23 is cs's by default too"},
      {{"--gpio"}, nullptr, nullptr, "--gpio needs a value"},
      {{"--gpio", ""}, nullptr, nullptr, "--gpio: the chip's name is empty"},
      {{"--ftdi="}, nullptr, nullptr, "--ftdi: the device's description is empty"},
      {{"--ftdi", "--ftdi=d:1/4"}, nullptr, nullptr, "--ftdi is given more than once"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const auto p = parse(c.args);
    if (!c.gpio && !c.ftdi) {
      EXPECT_FALSE(p.options);
      EXPECT_EQ(p.error, c.lines);
      continue;
    }
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->gpio_chip.value_or("(none)"), c.gpio ? c.gpio : "(none)");
    EXPECT_EQ(p.options->ftdi_device.value_or("(none)"), c.ftdi ? c.ftdi : "(none)");
    EXPECT_EQ(platform::line_map_text(p.options->lines), c.lines);
  }
}

// A description libftdi cannot read as a whole, or a pin no FTDI device has,
// is refused as a usage error before anything is opened, as every other
// error of these options (main says it with status 2).
TEST(LineOptions, AnFtdiDescriptionOrPinNoDeviceHasIsAUsageError) {
  const std::string forms = ": illegal description format (i:VID:PID[:INDEX], s:VID:PID:SERIAL, d:BUS/DEV)";
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--ftdi=x:1"}, "--ftdi: 'x:1'" + forms},
      {{"--ftdi=i:0x0403"}, "--ftdi: 'i:0x0403'" + forms},
      {{"--ftdi=i:0x0403:0x6014:"}, "--ftdi: 'i:0x0403:0x6014:'" + forms},
      {{"--ftdi=i:0x0403:0x6014x"}, "--ftdi: 'i:0x0403:0x6014x'" + forms},
      {{"--ftdi=s:0x0403:0x6014"}, "--ftdi: 's:0x0403:0x6014'" + forms},
      {{"--ftdi=d:1/2/3"}, "--ftdi: 'd:1/2/3'" + forms},
      {{"--ftdi=d:1"}, "--ftdi: 'd:1'" + forms},
      {{"--ftdi=d:/2"}, "--ftdi: 'd:/2'" + forms},
      {{"--ftdi", "--lines", "cs=16"}, "--lines: line cs=16: an FTDI device has pins 0-15 (ADBUS0-7, ACBUS0-7)"},
      {{"--ftdi=d:1/2", "--lines", "en4=20"},
       "--lines: line en4=20: an FTDI device has pins 0-15 (ADBUS0-7, ACBUS0-7)"},
  };
  for (const auto& [args, error] : refused) {
    SCOPED_TRACE(args.front());
    const auto p = parse(args);
    ASSERT_TRUE(p.options) << p.error;
    const platform::BackendRow& row = platform::chosen_backend(*p.options);
    ASSERT_TRUE(row.refuse);
    EXPECT_EQ(row.refuse(*p.options).value_or("(taken)"), error);
  }
  for (const char* taken :
       {"d:1/2", "d:001/012", "i:0x0403:0x6014", "i:1027:24596:1", "s:0x0403:0x6014:A:B", "s:0x0403:0x6014:"}) {
    SCOPED_TRACE(taken);
    const auto p = parse({std::string("--ftdi=") + taken, "--lines", "cs=15"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->ftdi_device, taken);
    EXPECT_EQ(platform::chosen_backend(*p.options).refuse(*p.options), std::nullopt);
  }
}

TEST(LineOptions, OpenTheirBackEndAndSayWhenNoLoopIsWired) {
  struct Case {
    std::vector<std::string> args;
    const char* failure;  // what failure() says after the first access, if anything
    const char* problem;  // how take_problem()'s line starts, if there is one
    bool says_no_loop;
  };
  const Case cases[] = {
      {{"--gpio", "/nonexistent/gpiochip0"}, nullptr, "/nonexistent/gpiochip0: no such GPIO chip; ", true},
      // No such device on any machine: the first access names it.
      {{"--ftdi=d:255/255", "--lines", "loop-out=4,loop-in=5"}, "FTDI device (d:255/255): ", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto p = parse(c.args);
    ASSERT_TRUE(p.options) << p.error;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = open_memstream(&text, &size);
    const auto backend = cli::Backend::open(*p.options, cli::Voice(err));
    std::fclose(err);
    const std::string said = text;
    std::free(text);
    ASSERT_TRUE(backend);
    if (c.problem) {
      EXPECT_EQ(backend->ports().take_problem().value_or("(none)").rfind(c.problem, 0), 0u);
    }
    EXPECT_EQ(backend->ports().in(platform::kFirstPortBase + 1), 0xFF);
    if (c.failure) {
      EXPECT_THAT(backend->ports().failure().value_or(""), testing::HasSubstr(c.failure));
    } else {
      EXPECT_EQ(backend->ports().failure(), std::nullopt);
    }
    EXPECT_EQ(said.find("no presence loop is wired") != std::string::npos, c.says_no_loop) << said;
  }
}

}  // namespace
