// The command line: what a user sees when an option is wrong.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adapters/parport/ppdev_ports.h"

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
      {{"--port", "/dev/parport0", "--port", "parport0", "ports"}, "--port: /dev/parport0 is given more than once"},
      {{"restore"}, "restore needs a FILE"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"show", "a.bin", "b.bin"}, "unexpected argument 'b.bin'"},
      {{"program", "x.bin"}, "unexpected argument 'x.bin'"},
      {{"show", "--force"}, "--force is not an option of show"},
      {{"dump", "d.bin", "--json"}, "--json is not an option of dump"},
      {{"restore", "r.bin", "--baud", "512"}, "--baud is not an option of restore"},
      {{"--json"}, "--json belongs to a command"},
      {{"--address-a", "8"}, "--address-a belongs to a command"},
      {{"program", "--address-a", "8", "--log", "b.csv"}, "--log needs --batch"},
      {{"program", "--address-a", "8", "--step", "2"}, "--step needs --batch"},
      {{"program", "--batch", "2", "--address-a", "8", "--output", "p.bin"},
       "--output and --batch exclude each other: a batch writes pagers"},
  };
  for (const auto& [args, error] : errors) {
    const auto p = parse(args);
    EXPECT_FALSE(p.options) << error;
    EXPECT_EQ(p.error, error);
  }
}

// --force replaces an output file, after the command word, and nothing
// else: given for what another option does now, it is refused naming that
// option, never taken for something else.
TEST(Options, ForceOnlyReplacesAnOutputFileAndEachOtherCheckHasItsOwnOption) {
  const std::string replaces = "replaces only an existing output file (dump FILE, program --output FILE, a .vcd trace)";
  const std::string append = "; --trace-append appends to a text trace that holds something";
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--trace", "t.txt", "--force", "dump", "old.bin"},
       "--force goes after the command word and " + replaces + append},
      {{"--force", "dump", "old.bin"}, "--force goes after the command word and " + replaces},
      {{"--force", "--trace", "t.vcd", "show"}, "--force goes after the command word and " + replaces},
      {{"restore", "--force", "r.bin"},
       "--force " + replaces + "; restore --byte-swap writes a byte-swapped image swapped back, --raw as it is"},
      {{"program", "--force", "--frequency", "100.0000"},
       "--force " + replaces + "; program --any-frequency writes a frequency out of the synthesizer's reach"},
      {{"--trace", "t.txt", "show", "--force"}, "--force " + replaces + append},
      {{"--trace", "t.txt", "--force"}, "--force " + replaces + append},
      {{"--ftdi=i:0x1234:0x5678", "verify", "x.bin", "--force"},
       "--force " + replaces + "; --ftdi=DEVICE,other-vendor opens an FTDI device under another vendor's ID"},
      {{"--force"}, "--force belongs to a command"},
      {{"--trace-append", "show"}, "--trace-append needs --trace"},
      {{"--trace", "t.vcd", "--trace-append"},
       "--trace-append: a .vcd trace is never appended to; --force replaces it"},
      {{"restore", "--byte-swap", "--raw", "r.bin"}, "--byte-swap and --raw exclude each other"},
      {{"dump", "d.bin", "--any-frequency"}, "--any-frequency is not an option of dump"},
      {{"show", "--raw"}, "--raw is not an option of show"},
      {{"program", "--byte-swap"}, "--byte-swap is not an option of program"},
  };
  for (const auto& [args, error] : refused) {
    const auto p = parse(args);
    EXPECT_FALSE(p.options) << error;
    EXPECT_EQ(p.error, error);
  }
  struct Taken {
    std::vector<std::string> args;
    std::function<bool(const cli::Options&)> holds;
  };
  const Taken taken[] = {
      {{"dump", "old.bin", "--force"}, [](const cli::Options& o) { return o.force; }},
      {{"program", "--output", "x.bin", "--force"}, [](const cli::Options& o) { return o.force; }},
      {{"--trace", "t.vcd", "show", "--force"}, [](const cli::Options& o) { return o.force; }},
      {{"--trace", "t.vcd", "--force"}, [](const cli::Options& o) { return o.force && o.command.empty(); }},
      {{"--trace", "t.vcd", "restore", "r.bin", "--force"}, [](const cli::Options& o) { return o.force; }},
      {{"--trace", "t.txt", "--trace-append", "show"}, [](const cli::Options& o) { return o.trace_append; }},
      {{"program", "--frequency", "100.0000", "--any-frequency"},
       [](const cli::Options& o) { return o.any_frequency && !o.force; }},
      {{"restore", "--byte-swap", "r.bin"}, [](const cli::Options& o) { return o.byte_swap && !o.raw; }},
      {{"restore", "r.bin", "--raw"}, [](const cli::Options& o) { return o.raw && !o.byte_swap; }},
      {{"--ftdi=i:0x1234:0x5678,other-vendor", "dump", "x.bin"},
       [](const cli::Options& o) { return o.ftdi_other_vendor && o.ftdi_device == "i:0x1234:0x5678"; }},
      {{"--ftdi=i:0x0403:0x6014", "dump", "x.bin"},
       [](const cli::Options& o) { return !o.ftdi_other_vendor && o.ftdi_device == "i:0x0403:0x6014"; }},
  };
  for (const Taken& t : taken) {
    const auto p = parse(t.args);
    ASSERT_TRUE(p.options) << t.args[0] << " " << t.args[1] << ": " << p.error;
    EXPECT_TRUE(t.holds(*p.options)) << t.args[0] << " " << t.args[1];
  }
  EXPECT_EQ(parse({"--ftdi=,other-vendor"}).error, "--ftdi: the device's description is empty");
  // d:BUS/DEV opens only FTDI's own IDs: the suffix would mean nothing there.
  for (const char* d : {"--ftdi=d:1/6,other-vendor", "--ftdi=d:,other-vendor"})
    EXPECT_EQ(parse({d, "dump", "x.bin"}).error,
              "--ftdi: a d:BUS/DEV description opens only a device with FTDI's own IDs, so ,other-vendor means "
              "nothing after it; a device under another vendor's ID is named by i:VID:PID,other-vendor or "
              "s:VID:PID:SERIAL,other-vendor")
        << d;
}

// --pager-swaps IN,OUT: two decimal numbers of milliseconds, IN at least 1;
// anything else is refused, saying what is wrong.
TEST(Options, PagerSwapsAreDecimalMillisecondsWithInAtLeastOne) {
  const std::string not_in_out = "' is not IN,OUT: two decimal numbers of milliseconds, each at most 3600000";
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"0x500,1", "'0x500,1" + not_in_out},
      {"500,0x10", "'500,0x10" + not_in_out},
      {"500", "'500" + not_in_out},
      {"500,", "'500," + not_in_out},
      {"-1,5", "'-1,5" + not_in_out},
      {"500,3600001", "'500,3600001" + not_in_out},
      {"0,0", "'0,0': a pager in for 0 ms is never in: IN is at least 1"},
  };
  for (const auto& [value, error] : refused) {
    const auto p = parse({"--simulate", "--pager-swaps", value});
    EXPECT_FALSE(p.options) << value;
    EXPECT_EQ(p.error, "--pager-swaps: " + error);
  }
  const auto p = parse({"--simulate", "--pager-swaps", "3600000,0"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->pager_in_ms, 3'600'000u);
  EXPECT_EQ(p.options->pager_out_ms, 0u);
}

// Every option that takes a number takes it in decimal or as 0x hexadecimal
// (but --pager-swaps, whose milliseconds are decimal only: a leading 0 is
// no base).
TEST(Options, EveryNumberIsDecimalOr0xHexadecimal) {
  struct Case {
    std::vector<std::string> args;
    std::function<std::string(const cli::Options&)> taken;
    std::string want;
  };
  const auto address = [](int n) { return [n](const cli::Options& o) { return o.address[n].value_or("none"); }; };
  const std::vector<Case> cases = {
      {{"program", "--address-a", "0x10"}, address(0), "16"},
      {{"program", "--address-b", "0X1fffff"}, address(1), "2097151"},
      {{"program", "--address-c", "123"}, address(2), "123"},
      {{"program", "--address-d", "0x"}, address(3), "0x"},  // no number: the screen's rules refuse it
      {{"--simulate", "--write-cycle-us", "0x10"},
       [](const cli::Options& o) { return std::to_string(o.write_cycle_us); },
       "16"},
      {{"program", "--address-a", "8", "--batch", "0x10", "--step", "0x2"},
       [](const cli::Options& o) { return std::to_string(*o.batch) + " " + std::to_string(o.step); },
       "16 2"},
      {{"--simulate", "--pager-swaps", "016,32"},
       [](const cli::Options& o) { return std::to_string(o.pager_in_ms) + "," + std::to_string(o.pager_out_ms); },
       "16,32"},
      {{"--simulate", "--adapter-at", "0x278"},
       [](const cli::Options& o) { return std::to_string(o.adapter_at); },
       "632"},
      {{"--password", "0x10"}, [](const cli::Options& o) { return std::to_string(*o.password); }, "16"},
  };
  for (const Case& c : cases) {
    const auto p = parse(c.args);
    ASSERT_TRUE(p.options) << c.args[1] << ": " << p.error;
    EXPECT_EQ(c.taken(*p.options), c.want) << c.args[1];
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

}  // namespace

namespace {

// Why getopt refused an option, in its own words: a flag given a value, an
// abbreviation of more than one option, a value left out; never what
// follows '='.
TEST(Options, GetoptsReasonIsSaid) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"show", "--json=1"}, "option '--json' doesn't allow an argument"},
      {{"show", "--js=1"}, "option '--json' doesn't allow an argument"},
      {{"--simulate=yes"}, "option '--simulate' doesn't allow an argument"},
      {{"--pass=4242"}, "option '--pass' is ambiguous; possibilities: '--password' '--password-file'"},
      {{"--password"}, "--password needs a value"},
      {{"--bogus=s3cret"}, "unknown option '--bogus'"},
  };
  for (const auto& [args, error] : cases) {
    const auto p = parse(args);
    EXPECT_FALSE(p.options) << args[0];
    EXPECT_EQ(p.error, error);
  }
  EXPECT_TRUE(parse({"show", "--js"}).options);  // an abbreviation of one option is that option
}

// -q and -v ask for opposite things: refused, whichever comes first.
TEST(Options, QuietAndVerboseExcludeEachOther) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-q", "-v", "show", "x.bin"}, {"--verbose", "show", "--quiet", "x.bin"}, {"-qv", "show", "x.bin"}}) {
    const auto p = parse(args);
    EXPECT_FALSE(p.options) << args[0];
    EXPECT_EQ(p.error, "--quiet and --verbose exclude each other");
  }
  EXPECT_TRUE(parse({"-q", "show", "x.bin"}).options->quiet);
  EXPECT_TRUE(parse({"-v", "show", "x.bin"}).options->verbose);
}

// --password-file: one line, in --password's forms, its line end left out;
// what is wrong with the file is said with its name, never its content.
TEST(Options, ThePasswordFromAFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("km7704-password-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = [&dir](const std::string& name, const std::string& text, bool others = false) {
    const std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << text;
    std::filesystem::permissions(p, others ? std::filesystem::perms(0644) : std::filesystem::perms(0600));
    return p;
  };
  struct Case {
    std::string text;
    std::optional<std::uint16_t> password;
    const char* reason;  // when refused
  };
  const std::vector<Case> cases = {
      {"4242\n", 4242, nullptr},
      {"0xBEEF", 0xBEEF, nullptr},  // no line end
      {"0x1234\r\n", 0x1234, nullptr},
      {"65535\n\n", 65535, nullptr},
      {"", std::nullopt, "empty; it holds no password"},
      {"\n4242\n", std::nullopt, "its first line is empty; it holds no password"},
      {"4242\n4243\n", std::nullopt, "more than one line; it holds the password on one line only"},
      {std::string(40, '1') + "\n", std::nullopt, "longer than a password's line may be (32 bytes)"},
      {"65536\n", std::nullopt, "not a 16-bit number (0 to 65535 or 0x0 to 0xFFFF)"},
      {" 12\n", std::nullopt, "not a 16-bit number (0 to 65535 or 0x0 to 0xFFFF)"},
      {"s3cret\n", std::nullopt, "not a 16-bit number (0 to 65535 or 0x0 to 0xFFFF)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string p = file("pw" + std::to_string(n++), c.text);
    const auto parsed = parse({"--password-file", p, "show"}, "999");
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parsed.options.has_value(), c.password.has_value()) << parsed.error;
    if (c.password) {
      EXPECT_EQ(parsed.options->password, c.password);  // over KM7704_PASSWORD
      EXPECT_TRUE(parsed.warnings.empty());
    } else {
      EXPECT_EQ(parsed.error, "--password-file: " + p + ": " + c.reason);
    }
  }
  const std::string shared = file("shared", "7\n", true);
  const auto warned = parse({"--password-file", shared, "show"});
  ASSERT_TRUE(warned.options);
  EXPECT_EQ(warned.warnings,
            std::vector<std::string>{"--password-file: " + shared + ": other users may read it (chmod 600 " + shared +
                                     " keeps it its owner's)"});
  const std::string missing = (dir / "none").string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--password-file", missing, "show"}, "--password-file: " + missing + ": no such file"},
      {{"--password-file", dir.string(), "show"}, "--password-file: " + dir.string() + ": a folder, not a file"},
      {{"--password-file", "/dev/null", "show"}, "--password-file: /dev/null: not a regular file or a pipe"},
      {{"--password-file", shared, "--password", "7", "show"}, "--password and --password-file exclude each other"},
      {{"--password-file", "-", "restore", "-"}, "--password-file - and the command's - both read standard input"},
      {{"--password-file", "-"},
       "--password-file - needs a command: the main screen reads its keys from standard input"},
      // A name of the file standard input has open is standard input too.
      {{"--password-file", "/proc/self/fd/0", "restore", "-"},
       "--password-file /proc/self/fd/0 and the command's - both read standard input"},
  };
  for (const auto& [args, error] : refused) {
    const auto p = parse(args);
    EXPECT_FALSE(p.options) << args[1];
    EXPECT_EQ(p.error, error);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
