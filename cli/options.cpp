#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

enum : int {
  kSimulate = 256,
  kAdapterAt,
  kNoAdapter,
  kPrinterAt,
  kNoPager,
  kPagerFile,
  kWriteCycle,
  kRealSpeed,
  kPort,
  kTrace,
  kPassword,
  kHelp,
  kQuiet,
  kVerbose,
  kVersion,
  kForce,
  kJson,
  kFromPager,
  kOutput,
  kAllWords,
  kSettings,
  kBatch,
  kStep,
  kLog,
  kPagerSwaps,
  kAddressA,
  kAddressB,
  kAddressC,
  kAddressD,
  kBaud,
  kAntenna,
  kPolarity,
  kLanguage,
  kDateFormat,
  kRealert,
  kFrequency,
};

const option kLong[] = {
    {"simulate", no_argument, nullptr, kSimulate},
    {"adapter-at", required_argument, nullptr, kAdapterAt},
    {"no-adapter", no_argument, nullptr, kNoAdapter},
    {"printer-at", required_argument, nullptr, kPrinterAt},
    {"no-pager", no_argument, nullptr, kNoPager},
    {"pager-file", required_argument, nullptr, kPagerFile},
    {"write-cycle-us", required_argument, nullptr, kWriteCycle},
    {"real-speed", no_argument, nullptr, kRealSpeed},
    {"port", required_argument, nullptr, kPort},
    {"trace", required_argument, nullptr, kTrace},
    {"password", required_argument, nullptr, kPassword},
    {"help", no_argument, nullptr, kHelp},
    {"quiet", no_argument, nullptr, kQuiet},
    {"verbose", no_argument, nullptr, kVerbose},
    {"version", no_argument, nullptr, kVersion},
    {"force", no_argument, nullptr, kForce},
    {"json", no_argument, nullptr, kJson},
    {"from-pager", no_argument, nullptr, kFromPager},
    {"output", required_argument, nullptr, kOutput},
    {"all-words", no_argument, nullptr, kAllWords},
    {"settings", required_argument, nullptr, kSettings},
    {"batch", required_argument, nullptr, kBatch},
    {"step", required_argument, nullptr, kStep},
    {"log", required_argument, nullptr, kLog},
    {"pager-swaps", required_argument, nullptr, kPagerSwaps},
    {"address-a", required_argument, nullptr, kAddressA},
    {"address-b", required_argument, nullptr, kAddressB},
    {"address-c", required_argument, nullptr, kAddressC},
    {"address-d", required_argument, nullptr, kAddressD},
    {"baud", required_argument, nullptr, kBaud},
    {"antenna", required_argument, nullptr, kAntenna},
    {"polarity", required_argument, nullptr, kPolarity},
    {"language", required_argument, nullptr, kLanguage},
    {"date-format", required_argument, nullptr, kDateFormat},
    {"realert", required_argument, nullptr, kRealert},
    {"frequency", required_argument, nullptr, kFrequency},
    {nullptr, 0, nullptr, 0},
};

// A number as options take it: decimal digits, or 0x and hexadecimal
// digits, nothing else (no sign, no blanks); nullopt above `max`.
std::optional<unsigned long> parse_number(const char* text, unsigned long max) {
  if (text == nullptr) return std::nullopt;
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (*digits == '\0' || std::strspn(digits, allowed) != std::strlen(digits)) return std::nullopt;
  unsigned long v = 0;
  for (const char* d = digits; *d; ++d) {
    const unsigned long digit = static_cast<unsigned long>(
        std::isdigit(static_cast<unsigned char>(*d)) ? *d - '0'
                                                     : std::tolower(static_cast<unsigned char>(*d)) - 'a' + 10);
    if (v > (max - digit) / (hex ? 16 : 10)) return std::nullopt;
    v = v * (hex ? 16 : 10) + digit;
  }
  return v;
}

std::optional<std::uint16_t> port_base(const char* text) {
  const auto v = parse_number(text, 0xFFFF);
  if (!v || (*v != 0x378 && *v != 0x278 && *v != 0x3BC)) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

struct CommandRule {
  const char* name;
  const char* file;  // "required", "optional" or "none"
  std::vector<int> options;
};

const std::vector<CommandRule>& commands() {
  static const std::vector<CommandRule> kCommands = {
      {"dump", "required", {kForce}},
      {"restore", "required", {kAllWords}},
      {"verify", "optional", {kSettings}},
      {"show", "optional", {kJson}},
      {"ports", "none", {kJson}},
      {"program",
       "none",
       {kForce, kFromPager, kOutput, kAllWords, kSettings, kBatch, kStep, kLog, kAddressA, kAddressB, kAddressC,
        kAddressD, kBaud, kAntenna, kPolarity, kLanguage, kDateFormat, kRealert, kFrequency}},
  };
  return kCommands;
}

const CommandRule* find_command(const std::string& name) {
  for (const CommandRule& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

const char* option_name(int code) {
  for (const option& o : kLong)
    if (o.val == code) return o.name;
  return "?";
}

}  // namespace

std::string command_usage(const std::string& command) {
  if (command == "dump")
    return "Usage: km7704 [PORT OPTIONS] dump [--force] FILE\n"
           "Reads all 256 words of the pager's EEPROM into FILE: 512 bytes, word n\n"
           "high byte first at byte 2n. An existing FILE is kept unless --force.\n";
  if (command == "restore")
    return "Usage: km7704 [PORT OPTIONS] restore [--all-words] FILE\n"
           "Writes the 256 words of FILE into the pager's EEPROM, reads them all back\n"
           "and names every word that differs. Only the words the pager does not hold\n"
           "already are written, unless --all-words.\n";
  if (command == "verify")
    return "Usage: km7704 [PORT OPTIONS] verify FILE | --settings FILE.json\n"
           "Reads the pager's 256 words (twice, as dump does) and compares them with\n"
           "FILE, or its decoded settings with those of FILE.json, writing nothing.\n"
           "Exit status 0 when they are equal, 1 with the words or settings that\n"
           "differ (the first 10, then how many more).\n";
  if (command == "show")
    return "Usage: km7704 [PORT OPTIONS] show [--json] [FILE]\n"
           "Decodes a pager image, from FILE or read from the pager: addresses,\n"
           "options, frequency and counters, re-alert count, LCD words, marker word\n"
           "and message area. --json prints one JSON object.\n";
  if (command == "ports")
    return "Usage: km7704 [PORT OPTIONS] ports [--json]\n"
           "Lists every parallel port: its device, its I/O base, the address the\n"
           "program reaches it at, whether it could be opened and claimed (and why\n"
           "not), whether the adapter answers its presence loop there, and whether a\n"
           "pager answers; --json prints them as a JSON array. Exit status 0 when an\n"
           "adapter with a pager is found.\n";
  if (command == "program")
    return "Usage: km7704 [PORT OPTIONS] program [--from-pager] [--force] [--output FILE] [SETTINGS]\n"
           "Writes a pager as F1 does, from the program's defaults or, with\n"
           "--from-pager, from what the pager holds, with these settings changed;\n"
           "with --output, writes that image into FILE (the pager-file format, - for\n"
           "standard output) instead, touching no port unless --from-pager. With\n"
           "--from-pager only the words that differ are written, unless --all-words.\n"
           "--settings FILE takes the settings from a JSON file (what show prints as\n"
           "JSON, or part of it); settings on the command line win over it.\n"
           "--batch COUNT programs COUNT pagers one after another, stepping the\n"
           "addresses given by --step N (default 1) after each one that verifies,\n"
           "and appends a row for each to --log FILE (CSV):\n"
           "  --address-a N ... --address-d N    0 (not used) or 8 to 2097151\n"
           "  --baud 512|1200|2400\n"
           "  --antenna 0|1\n"
           "  --polarity positive|negative\n"
           "  --language english|cyrillic|linguist|spanish|portuguese\n"
           "  --date-format MM-DD-YY|DD-MM-YY\n"
           "  --realert 0|30|60\n"
           "  --frequency DDD.DDDD             in MHz, for example 931.1625\n"
           "A frequency whose synthesizer counters are out of range is refused\n"
           "unless --force.\n";
  return {};
}

std::optional<std::uint16_t> parse_password(const char* text) {
  const auto v = parse_number(text, 0xFFFF);
  if (!v) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

std::string usage_text() {
  return "Usage: km7704 [OPTION]...\n"
         "Programs the identity EEPROM (93C66) of a radio pager through a programming\n"
         "adapter on a parallel port.\n"
         "\n"
         "       km7704 [PORT OPTIONS] COMMAND [OPTIONS] [FILE]\n"
         "\n"
         "Commands, each with its own --help:\n"
         "  dump FILE             read the whole pager EEPROM into FILE\n"
         "  restore FILE          write FILE into the pager EEPROM and verify it\n"
         "  verify FILE           compare the pager EEPROM with FILE, writing nothing\n"
         "  show [FILE]           decode a pager image (from FILE or the pager)\n"
         "  program [SETTINGS]    write a pager from the command line\n"
         "  ports                 list the parallel ports and what answers on each\n"
         "Without a command: the main screen.\n"
         "\n"
         "Real parallel ports (used unless --simulate is given):\n"
         "  --port DEVICE[=ADDR]  use this /dev/parportN only (may be given more than once),\n"
         "                        reached at ADDR (0x378, 0x278 or 0x3BC) if given\n"
         "\n"
         "Virtual bench (a simulated adapter and pager, for trying and testing):\n"
         "  --simulate            run on a simulated adapter and pager\n"
         "  --adapter-at ADDR     the port with the adapter: 0x378 (default), 0x278 or 0x3BC\n"
         "  --no-adapter          ports without an adapter\n"
         "  --printer-at ADDR     a plain printer on this port (may be given more than once)\n"
         "  --no-pager            an adapter without a pager\n"
         "  --pager-file FILE     keep the pager's EEPROM in FILE (512 bytes, word n high\n"
         "                        byte first at byte 2n); a missing FILE is created\n"
         "  --write-cycle-us N    length of the pager's write cycle (default 3000)\n"
         "  --real-speed          run the bench no faster than a PC printer port\n"
         "  --pager-swaps IN,OUT  the pager in for IN ms, out for OUT ms, then a new one\n"
         "\n"
         "On real ports and on the bench:\n"
         "  --trace FILE          append every port access to FILE\n"
         "  --password N          the pager password word written with every pager\n"
         "                        (a 16-bit number; also KM7704_PASSWORD)\n"
         "  -q, --quiet           commands: say nothing but errors\n"
         "  -v, --verbose         commands: say where the adapter is and how long they took\n"
         "  -h, --help            show this help and exit\n"
         "  -V, --version         show the version and exit\n";
}

ParsedOptions parse_options(int argc, char* const argv[], const char* environment_password) {
  Options o;
  bool bench_only = false;
  std::string bench_option;
  std::vector<int> used;   // options that belong to a command
  std::vector<int> given;  // every option seen
  optind = 0;              // start afresh: parsing may run more than once in a process
  opterr = 0;
  for (;;) {
    int index = 0;
    int c = getopt_long(argc, argv, ":hVqv", kLong, &index);
    if (c == 'h') c = kHelp;  // -h, -V, -q and -v, as users of any tool expect
    if (c == 'V') c = kVersion;
    if (c == 'q') c = kQuiet;
    if (c == 'v') c = kVerbose;
    if (c == -1) break;
    // An option that takes one value may be given once: which of two would
    // be meant is not for the program to guess.
    const bool repeatable = c == kPort || c == kPrinterAt;
    const auto takes_value = [](int code) {
      for (const option& o : kLong)
        if (o.name && o.val == code) return o.has_arg == required_argument;
      return false;
    };
    if (c > 0 && c != ':' && c != '?' && takes_value(c) && !repeatable &&
        std::find(given.begin(), given.end(), c) != given.end())
      return {std::nullopt, std::string("--") + option_name(c) + " is given more than once"};
    given.push_back(c);
    auto bench = [&](const char* name) {
      bench_only = true;
      if (bench_option.empty()) bench_option = name;
    };
    switch (c) {
      case kSimulate: o.simulate = true; break;
      case kAdapterAt: {
        const auto base = port_base(optarg);
        if (!base) return {std::nullopt, "--adapter-at: '" + std::string(optarg) + "' is not 0x378, 0x278 or 0x3BC"};
        o.adapter_at = *base;
        bench("--adapter-at");
        break;
      }
      case kNoAdapter:
        o.no_adapter = true;
        bench("--no-adapter");
        break;
      case kPrinterAt: {
        const auto base = port_base(optarg);
        if (!base) return {std::nullopt, "--printer-at: '" + std::string(optarg) + "' is not 0x378, 0x278 or 0x3BC"};
        o.printers_at.push_back(*base);
        bench("--printer-at");
        break;
      }
      case kNoPager:
        o.no_pager = true;
        bench("--no-pager");
        break;
      case kPagerFile:
        if (*optarg == '\0') return {std::nullopt, "--pager-file: the file name is empty"};
        o.pager_file = optarg;
        bench("--pager-file");
        break;
      case kWriteCycle: {
        const auto v = parse_number(optarg, 10'000'000);
        if (!v)
          return {std::nullopt,
                  "--write-cycle-us: '" + std::string(optarg) + "' is not a number of microseconds (0 to 10000000)"};
        o.write_cycle_us = static_cast<std::uint32_t>(*v);
        bench("--write-cycle-us");
        break;
      }
      case kRealSpeed:
        o.real_speed = true;
        bench("--real-speed");
        break;
      case kPort: {
        const std::string text = optarg;
        const auto equals = text.find('=');
        platform::PortChoice choice{text.substr(0, equals), std::nullopt};
        if (equals != std::string::npos) {
          choice.address = port_base(text.substr(equals + 1).c_str());
          if (!choice.address)
            return {std::nullopt, "--port: the address in '" + text + "' is not 0x378, 0x278 or 0x3BC"};
        }
        if (choice.device.empty()) return {std::nullopt, "--port: '" + text + "' names no device"};
        o.ports.push_back(choice);
        break;
      }
      case kTrace:
        if (*optarg == '\0') return {std::nullopt, "--trace: the file name is empty"};
        o.trace = optarg;
        break;
      case kPassword:
        o.password = parse_password(optarg);
        if (!o.password) return {std::nullopt, "--password: not a 16-bit number (0 to 65535 or 0x0 to 0xFFFF)"};
        break;
      case kForce:
        o.force = true;
        used.push_back(c);
        break;
      case kJson:
        o.json = true;
        used.push_back(c);
        break;
      case kBatch:
      case kStep: {
        const auto v = parse_number(optarg, 100000);
        if (!v || *v == 0)
          return {std::nullopt,
                  std::string("--") + option_name(c) + ": '" + optarg + "' is not a number from 1 to 100000"};
        if (c == kBatch)
          o.batch = static_cast<std::uint32_t>(*v);
        else
          o.step = static_cast<std::uint32_t>(*v);
        used.push_back(c);
        break;
      }
      case kLog:
        if (*optarg == '\0') return {std::nullopt, "--log: the file name is empty"};
        o.log = optarg;
        used.push_back(c);
        break;
      case kPagerSwaps: {
        const std::string text = optarg;
        const auto comma = text.find(',');
        const auto in = parse_number(text.substr(0, comma).c_str(), 3'600'000);
        const auto out = comma == std::string::npos ? std::nullopt : parse_number(text.c_str() + comma + 1, 3'600'000);
        if (!in || !out || *in == 0)
          return {std::nullopt, "--pager-swaps: '" + text + "' is not IN_MS,OUT_MS (milliseconds)"};
        o.pager_in_ms = static_cast<std::uint32_t>(*in);
        o.pager_out_ms = static_cast<std::uint32_t>(*out);
        bench("--pager-swaps");
        break;
      }
      case kSettings:
        if (*optarg == '\0') return {std::nullopt, "--settings: the file name is empty"};
        o.settings = optarg;
        used.push_back(c);
        break;
      case kAllWords:
        o.all_words = true;
        used.push_back(c);
        break;
      case kOutput:
        if (*optarg == '\0') return {std::nullopt, "--output: the file name is empty"};
        o.output = optarg;
        used.push_back(c);
        break;
      case kFromPager:
        o.from_pager = true;
        used.push_back(c);
        break;
      case kAddressA:
      case kAddressB:
      case kAddressC:
      case kAddressD:
        o.address[c - kAddressA] = optarg;
        used.push_back(c);
        break;
      case kBaud:
        o.baud = optarg;
        used.push_back(c);
        break;
      case kAntenna:
        o.antenna = optarg;
        used.push_back(c);
        break;
      case kPolarity:
        o.polarity = optarg;
        used.push_back(c);
        break;
      case kLanguage:
        o.language = optarg;
        used.push_back(c);
        break;
      case kDateFormat:
        o.date_format = optarg;
        used.push_back(c);
        break;
      case kRealert:
        o.realert = optarg;
        used.push_back(c);
        break;
      case kFrequency:
        o.frequency = optarg;
        used.push_back(c);
        break;
      case kHelp: o.help = true; break;
      case kQuiet: o.quiet = true; break;
      case kVerbose: o.verbose = true; break;
      case kVersion: o.version = true; break;
      case ':': return {std::nullopt, std::string(argv[optind - 1]) + " needs a value"};
      default: {
        std::string arg = argv[optind - 1] ? argv[optind - 1] : "?";
        arg = arg.substr(0, arg.find('='));  // what follows '=' may be a secret
        return {std::nullopt, "unknown option '" + arg + "'"};
      }
    }
  }
  // What is left are the command word and its file, wherever they stood.
  if (optind < argc) {
    o.command = argv[optind++];
    const CommandRule* rule = find_command(o.command);
    if (!rule) return {std::nullopt, "unknown command '" + o.command + "'"};
    if (optind < argc && std::string(rule->file) != "none") o.file = argv[optind++];
    if (optind < argc) return {std::nullopt, "unexpected argument '" + std::string(argv[optind]) + "'"};
    if (o.help) return {o, {}};
    if (!o.file && std::string(rule->file) == "required") return {std::nullopt, o.command + " needs a FILE"};
    if (o.file && o.file->empty()) return {std::nullopt, "the file name is empty"};
    for (int u : used)
      if (std::find(rule->options.begin(), rule->options.end(), u) == rule->options.end())
        return {std::nullopt, std::string("--") + option_name(u) + " is not an option of " + o.command};
  } else if (!used.empty() && !o.help && !o.version) {
    return {std::nullopt, std::string("--") + option_name(used.front()) + " belongs to a command"};
  }
  if (o.help || o.version) return {o, {}};
  // The password itself never appears in a message: it is a secret of the installation.
  if (!o.password && environment_password && *environment_password != '\0') {
    o.password = parse_password(environment_password);
    if (!o.password) return {std::nullopt, "KM7704_PASSWORD: not a 16-bit number (0 to 65535 or 0x0 to 0xFFFF)"};
  }
  if (bench_only && !o.simulate) return {std::nullopt, bench_option + " needs --simulate"};
  if (o.simulate && !o.ports.empty()) return {std::nullopt, "--port and --simulate exclude each other"};
  if (!o.no_adapter && std::find(o.printers_at.begin(), o.printers_at.end(), o.adapter_at) != o.printers_at.end())
    return {std::nullopt, "--printer-at: the adapter is on that port"};
  return {o, {}};
}

}  // namespace cli
