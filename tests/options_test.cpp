// The command line, the trace file and real-port set-up: what a user sees
// when an option, a file or a port is wrong.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/ppdev_ports.h"
#include "platform/trace.h"

namespace {

cli::ParsedOptions parse(std::vector<std::string> args, const char* environment_password = nullptr) {
  args.insert(args.begin(), "km7704");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return cli::parse_options(static_cast<int>(args.size()), argv.data(), environment_password);
}

TEST(Options, ChooseTheBench) {
  const auto p = parse({"--simulate", "--adapter-at", "0x278", "--printer-at", "0x378", "--no-pager", "--pager-file",
                        "p.bin", "--write-cycle-us", "10000", "--trace", "t.log"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_TRUE(p.options->simulate);
  EXPECT_EQ(p.options->adapter_at, 0x278);
  EXPECT_EQ(p.options->printers_at, std::vector<std::uint16_t>{0x378});
  EXPECT_TRUE(p.options->no_pager);
  EXPECT_EQ(p.options->pager_file, "p.bin");
  EXPECT_EQ(p.options->write_cycle_us, 10000u);
  EXPECT_EQ(p.options->trace, "t.log");

  const auto real = parse({"--port", "/dev/parport1", "--port", "/dev/parport0=0x3bc"});
  ASSERT_TRUE(real.options);
  EXPECT_FALSE(real.options->simulate);
  EXPECT_EQ(real.options->ports,
            (std::vector<platform::PortChoice>{{"/dev/parport1", std::nullopt}, {"/dev/parport0", 0x3BC}}));
  EXPECT_TRUE(parse({"--adapter-at=0x3bc", "--simulate"}).options);
  EXPECT_TRUE(parse({"-V"}).options->version);
  EXPECT_TRUE(parse({"-h"}).options->help);
  EXPECT_TRUE(parse({"verify", "x.bin", "-h"}).options->help);
  EXPECT_EQ(parse({"--adapter-at=888", "--simulate"}).options->adapter_at, 0x378);  // decimal 888 is 0x378
}

TEST(Options, UsageErrorsSayWhatIsWrong) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--port", "/dev/parport0=0xD010"},
       "--port: the address in '/dev/parport0=0xD010' is not 0x378, 0x278 or 0x3BC"},
      {{"--port", "=0x378"}, "--port: '=0x378' names no device"},
      {{"extra"}, "unknown command 'extra'"},
      {{"--simulate", "--adapter-at", "0x3F8"}, "--adapter-at: '0x3F8' is not 0x378, 0x278 or 0x3BC"},
      {{"--simulate", "--adapter-at"}, "--adapter-at needs a value"},
      {{"--no-pager"}, "--no-pager needs --simulate"},
      {{"--pager-file", "x"}, "--pager-file needs --simulate"},
      {{"--simulate", "--port", "/dev/parport0"}, "--port and --simulate exclude each other"},
      {{"--simulate", "--printer-at", "0x378"}, "--printer-at: the adapter is on that port"},
      {{"--simulate", "--write-cycle-us", "3ms"},
       "--write-cycle-us: '3ms' is not a number of microseconds (0 to 10000000)"},
      // Numbers are decimal digits or 0x and hexadecimal digits, nothing else.
      {{"--simulate", "--write-cycle-us", " 5"},
       "--write-cycle-us: ' 5' is not a number of microseconds (0 to 10000000)"},
      {{"--simulate", "--write-cycle-us", "+5"},
       "--write-cycle-us: '+5' is not a number of microseconds (0 to 10000000)"},
      {{"--simulate", "--adapter-at", "378"}, "--adapter-at: '378' is not 0x378, 0x278 or 0x3BC"},
      // An option of one value, given twice.
      {{"--simulate", "--pager-file", "a", "--pager-file", "b"}, "--pager-file is given more than once"},
      {{"program", "--address-a", "8", "--address-a=9"}, "--address-a is given more than once"},
      {{"--password", "1", "--password", "2"}, "--password is given more than once"},
      {{"--simulate", "--pager-file="}, "--pager-file: the file name is empty"},
  };
  for (const auto& [args, error] : cases) {
    const auto p = parse(args);
    EXPECT_FALSE(p.options) << args[0];
    EXPECT_EQ(p.error, error);
  }
  EXPECT_TRUE(parse({"--no-adapter", "--simulate", "--printer-at", "0x378"}).options);
  EXPECT_TRUE(parse({"--help", "--no-pager"}).options);  // help needs nothing else
}

TEST(Options, CommandsTakeTheirFileAndOptionsAndThePortOptionsAnywhere) {
  const auto dump = parse({"dump", "--force", "out.bin", "--simulate", "--pager-file", "p.bin"});
  ASSERT_TRUE(dump.options) << dump.error;
  EXPECT_EQ(dump.options->command, "dump");
  EXPECT_EQ(dump.options->file, "out.bin");
  EXPECT_TRUE(dump.options->force);
  EXPECT_TRUE(dump.options->simulate);
  EXPECT_EQ(dump.options->pager_file, "p.bin");

  const auto program = parse({"--simulate", "program", "--address-a", "8", "--baud", "512", "--from-pager"});
  ASSERT_TRUE(program.options) << program.error;
  EXPECT_EQ(program.options->address[0], "8");
  EXPECT_EQ(program.options->choice_of(OptionField::kBaudRate), "512");
  EXPECT_TRUE(program.options->from_pager);
  EXPECT_FALSE(program.options->file);

  const auto show = parse({"show", "--json"});
  ASSERT_TRUE(show.options);
  EXPECT_FALSE(show.options->file);
  EXPECT_TRUE(parse({"restore", "--help"}).options->help);

  const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
      {{"dump"}, "dump needs a FILE"},
      {{"restore"}, "restore needs a FILE"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"show", "a.bin", "b.bin"}, "unexpected argument 'b.bin'"},
      {{"program", "x.bin"}, "unexpected argument 'x.bin'"},
      {{"show", "--force"}, "--force is not an option of show"},
      {{"dump", "d.bin", "--json"}, "--json is not an option of dump"},
      {{"restore", "r.bin", "--baud", "512"}, "--baud is not an option of restore"},
      {{"--json"}, "--json belongs to a command"},
      {{"--address-a", "8"}, "--address-a belongs to a command"},
  };
  for (const auto& [args, error] : errors) {
    const auto p = parse(args);
    EXPECT_FALSE(p.options) << error;
    EXPECT_EQ(p.error, error);
  }
}

TEST(Options, ThePasswordIsA16BitNumberAndNeverShown) {
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> values = {
      {"15402", 0x3C2A}, {"0x3C2A", 0x3C2A},  {"0X3c2a", 0x3C2A}, {"0", 0}, {"65535", 0xFFFF}, {"0xFFFF", 0xFFFF},
      {"65536", {}},     {"0x10000", {}},     {"-1", {}},         {"", {}}, {"12ab", {}},      {"0x", {}},
      {" 12", {}},       {"99999999999", {}}, {"+5", {}},
  };
  for (const auto& [text, expected] : values) {
    EXPECT_EQ(cli::parse_password(text.c_str()), expected) << text;
    const auto p = parse({"--password", text});
    ASSERT_EQ(p.options.has_value(), expected.has_value()) << text;
    if (expected) {
      EXPECT_EQ(p.options->password, expected);
    } else {
      EXPECT_EQ(p.error, "--password: not a 16-bit number (0 to 65535 or 0x0 to 0xFFFF)");  // the value not echoed
    }
  }
  EXPECT_EQ(parse({}, "0x1234").options->password, 0x1234);           // from the environment
  EXPECT_EQ(parse({"--password=7"}, "0x1234").options->password, 7);  // the option wins
  EXPECT_FALSE(parse({}, nullptr).options->password);                 // the installation's default stays
  EXPECT_FALSE(parse({}, "").options->password);                      // an empty KM7704_PASSWORD is unset
  const auto bad_env = parse({"--simulate"}, "s3cret");
  EXPECT_FALSE(bad_env.options);
  EXPECT_EQ(bad_env.error, "KM7704_PASSWORD: not a 16-bit number (0 to 65535 or 0x0 to 0xFFFF)");
  EXPECT_TRUE(parse({"--help"}, "s3cret").options);
  EXPECT_EQ(parse({"--passwd=4242"}).error, "unknown option '--passwd'");
}

TEST(TraceFile, AppendsOneLinePerAccessInHexadecimal) {
  const std::string path = std::filesystem::temp_directory_path() / ("km7704-trace-" + std::to_string(::getpid()));
  {
    std::ofstream(path) << "earlier run\n";
    std::string error;
    auto trace = platform::TraceFile::open(path, &error);
    ASSERT_TRUE(trace) << error;
    trace->access('W', 16, 0x378, 0x0055);
    trace->access('R', 16, 0x378, 0xDF55);
    trace->access('W', 8, 0x3BC, 0x07);
    trace->access('R', 8, 0x021, 0xB8);
  }
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str(), "earlier run\nW16 378 0055\nR16 378 DF55\nW 3BC 07\nR 021 B8\n");
  std::filesystem::remove(path);
  std::string error;
  EXPECT_FALSE(platform::TraceFile::open("/nonexistent-dir/trace", &error));
  EXPECT_EQ(error, "/nonexistent-dir/trace: No such file or directory");
}

TEST(RealPorts, EachPortThatCannotBeUsedIsNamedWithTheReason) {
  const std::string plain_file =
      std::filesystem::temp_directory_path() / ("km7704-notaport-" + std::to_string(::getpid()));
  std::ofstream(plain_file) << "x";
  platform::PpdevPorts ports({{"/dev/km7704-no-such-port", std::nullopt}, {plain_file, std::nullopt}});
  EXPECT_EQ(ports.claimed(), 0u);
  ASSERT_EQ(ports.problems().size(), 2u);
  EXPECT_EQ(ports.problems()[0],
            "/dev/km7704-no-such-port: no such device; are the parport_pc and ppdev modules loaded?");
  EXPECT_EQ(ports.problems()[1], plain_file + ": not a parallel port device");
  // Nothing is claimed: every address reads 0xFF, writes go nowhere.
  ports.out(0x378, 0x55);
  EXPECT_EQ(ports.in(0x378), 0xFF);
  EXPECT_EQ(ports.in(0x21), 0xFF);
  std::filesystem::remove(plain_file);
}

TEST(RealPorts, ProblemsSayWhatTheUserCanDo) {
  EXPECT_EQ(platform::describe_port_problem("/dev/parport0", EACCES),
            "/dev/parport0: permission denied; the user needs access to /dev/parport0 (the lp group or a udev rule)");
  EXPECT_EQ(platform::describe_port_problem("/dev/parport1", EBUSY),
            "/dev/parport1: in use by another driver or program; stop what is printing on it, or unload the "
            "printer driver (rmmod lp), and try again");
  EXPECT_EQ(platform::describe_port_problem("/dev/parport2", ENXIO),
            "/dev/parport2: the parallel port driver refused it (No such device or address)");
}

TEST(RealPorts, EachPortIsMappedOntoAnAddressTheProgramLooksAt) {
  using Explicit = std::vector<std::optional<std::uint16_t>>;
  struct Case {
    const char* name;
    std::vector<std::uint16_t> bases;
    Explicit addresses;
    std::vector<std::uint16_t> mapped;
  };
  const std::vector<Case> cases = {
      {"a legacy port keeps its base", {0x378}, {std::nullopt}, {0x378}},
      {"a PCIe card takes the first free", {0xD010}, {std::nullopt}, {0x378}},
      {"legacy bases first, whatever the order", {0xD010, 0x378}, {std::nullopt, std::nullopt}, {0x278, 0x378}},
      {"0x3BC keeps its base", {0xE800, 0x3BC}, {std::nullopt, std::nullopt}, {0x378, 0x3BC}},
      {"an unknown base takes the next free", {0, 0x278}, {std::nullopt, std::nullopt}, {0x378, 0x278}},
      {"a fourth port is not reachable",
       {0xD010, 0xD020, 0xD030, 0xD040},
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {0x378, 0x278, 0x3BC, 0}},
      {"explicit addresses come first", {0x378, 0xD010}, {std::nullopt, 0x378}, {0x278, 0x378}},
      {"an explicit address taken twice", {0xD010, 0xD020}, {0x3BC, 0x3BC}, {0x3BC, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::map_ports(c.bases, c.addresses), c.mapped) << c.name;
}

TEST(RealPorts, BaseAddressComesFromTheKernelsDecimalText) {
  EXPECT_EQ(platform::parse_base_address("888\t1912\n"), 0x378);
  EXPECT_EQ(platform::parse_base_address("632\t1656\n"), 0x278);
  EXPECT_EQ(platform::parse_base_address("956\n"), 0x3BC);
  EXPECT_EQ(platform::parse_base_address(""), 0);
  EXPECT_EQ(platform::parse_base_address("x"), 0);
}

}  // namespace
