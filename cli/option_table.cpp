#include "cli/option_table.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "adapters/backends.h"
#include "adapters/port_addresses.h"
#include "cli/commands.h"
#include "cli/program_settings.h"
#include "platform/files.h"

namespace cli {

namespace {

using Taken = std::optional<std::string>;

// One function for each kind of value.
template <bool Options::*kFlag>
Taken flag(Options& o, const char*) {
  // The value is ignored because a flag has none. Giving a flag twice is harmless: parse_options
  // refuses repeats only of options that take a value.
  o.*kFlag = true;
  return {};
}

// Keeps the text unchecked, even an empty one. A bad --lines map is refused later by check_rules,
// which by then knows which back end's defaults it starts from.
template <std::optional<std::string> Options::*kText>
Taken text(Options& o, const char* value) {
  o.*kText = value;
  return {};
}

template <std::optional<std::string> Options::*kFile>
Taken file(Options& o, const char* value) {
  // An empty name, as in --output=, would otherwise leave the optional set and count as a file
  // given.
  if (*value == '\0') return "the file name is empty";
  o.*kFile = value;
  return {};
}

// The word is not compared here with the row's choices; it is stored as typed under its field, for
// the command to check.
template <OptionField kField>
Taken choice(Options& o, const char* value) {
  o.choice_of(kField) = value;
  return {};
}

// An address is a number as every option's (decimal, or 0x and hexadecimal
// digits), kept as its decimal digits, which the screen's rules (up to
// seven digits) then check as they check typed ones; what is no number is
// kept as typed, for those rules to refuse.
template <int kLetter>
Taken address(Options& o, const char* value) {
  // The limit is the largest unsigned long, so only text that is no number, or one too large for
  // that type, falls through to being kept as typed.
  const auto number = parse_number(value, ~0UL);
  // Going through a number also drops leading zeros: 0x1F becomes "31" and 0012345 becomes
  // "12345", so the later digit count sees the value's own digits.
  o.address[kLetter] = number ? std::to_string(*number) : value;
  return {};
}

std::string quoted(const char* value) { return std::string("'") + value + "'"; }

// Shared by --adapter-at and --printer-at. `into` is written only after the address is accepted,
// so a refusal leaves the earlier value in place.
Taken port_address(std::uint16_t& into, const char* value) {
  const auto a = parse_port_address(value);
  if (!a) return quoted(value) + " is not " + platform::any_port_base_text();
  into = *a;
  return {};
}

Taken adapter_at(Options& o, const char* value) { return port_address(o.adapter_at, value); }

// The address goes through a local first, so a refused one never enters the list. Whether a
// printer sits on the adapter's port can't be decided here, because --adapter-at may still follow;
// check_rules compares them at the end.
Taken printer_at(Options& o, const char* value) {
  std::uint16_t a = 0;
  if (auto refused = port_address(a, value)) return refused;
  o.printers_at.push_back(a);
  return {};
}

Taken write_cycle(Options& o, const char* value) {
  const auto v = parse_number(value, 10'000'000);
  if (!v) return quoted(value) + " is not a number of microseconds (0 to 10000000)";
  // The limit of 10000000 fits in 32 bits, so the cast loses nothing. Zero is accepted.
  o.write_cycle_us = static_cast<std::uint32_t>(*v);
  return {};
}

Taken lines(Options& o, const char* value) {
  o.lines_text = value;
  return {};
}

Taken password(Options& o, const char* value) {
  o.password = parse_password(value);
  if (!o.password) return kNotAPassword;
  return {};
}

// The shared range of --batch and --step, 1 to 100000. Zero and text that is no number both come
// back as nullopt, so the callers need one message.
std::optional<std::uint32_t> count(const char* value) {
  const auto v = parse_number(value, 100000);
  if (!v || *v == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Whether `batch` holds a value is also what tells later code that a batch was asked for.
Taken batch(Options& o, const char* value) {
  o.batch = count(value);
  if (!o.batch) return quoted(value) + " is not a number from 1 to 100000";
  return {};
}

Taken step(Options& o, const char* value) {
  const auto v = count(value);
  if (!v) return quoted(value) + " is not a number from 1 to 100000";
  // Since step is 1 by default, its value can't show whether --step was given; check_rules looks
  // for the row among the given options instead.
  o.step = *v;
  return {};
}

// --pager-swaps' milliseconds: decimal digits only (a leading 0x or 0 is
// no base), nullopt for anything else or above the longest.
constexpr unsigned long kLongestSwapMs = 3'600'000;
std::optional<unsigned long> swap_ms(const std::string& text) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long ms = std::stoul(text);
  if (ms > kLongestSwapMs) return std::nullopt;
  return ms;
}

Taken pager_swaps(Options& o, const char* value) {
  const std::string given = value;
  const auto comma = given.find(',');
  const auto in = swap_ms(given.substr(0, comma));
  const auto out = comma == std::string::npos ? std::nullopt : swap_ms(given.substr(comma + 1));
  if (!in || !out)
    return quoted(value) + " is not IN,OUT: two decimal numbers of milliseconds, each at most " +
           std::to_string(kLongestSwapMs);
  if (*in == 0) return quoted(value) + ": a pager in for 0 ms is never in: IN is at least 1";
  o.pager_in_ms = static_cast<std::uint32_t>(*in);
  o.pager_out_ms = static_cast<std::uint32_t>(*out);
  return {};
}

constexpr Applies kAll = Applies::kEverywhere, kPorts = Applies::kRealPorts, kBench = Applies::kBench,
                  kCommand = Applies::kCommands, kSetting = Applies::kSettings;

constexpr OptionRow kOptions[] = {
    {"lines", 0, "MAP", kPorts, false,
     "with {wired}, each wire's line: cs=N,sk=N,\ndi=N,do=N[,loop-out=N,loop-in=N][,en4=N...en7=N];\n"
     "{wirings}",
     lines},
    {"simulate", 0, nullptr, kBench, false, "run on a simulated adapter and pager", flag<&Options::simulate>},
    {"adapter-at", 0, "ADDR", kBench, false, "the port with the adapter:\n{default-or}", adapter_at},
    {"no-adapter", 0, nullptr, kBench, false, "ports without an adapter", flag<&Options::no_adapter>},
    {"printer-at", 0, "ADDR", kBench, true, "a plain printer on this port (may be given more\nthan once)", printer_at},
    {"no-pager", 0, nullptr, kBench, false, "an adapter without a pager", flag<&Options::no_pager>},
    {"pager-file", 0, "FILE", kBench, false,
     "keep the pager's EEPROM in FILE (512 bytes, word n high\nbyte first at byte 2n); a missing FILE is created",
     file<&Options::pager_file>},
    {"write-cycle-us", 0, "N", kBench, false, "length of the pager's write cycle (default 3000)", write_cycle},
    {"real-speed", 0, nullptr, kBench, false, "run the bench no faster than a PC printer port",
     flag<&Options::real_speed>},
    {"pager-swaps", 0, "IN,OUT", kBench, false, "the pager in for IN ms, out for OUT ms, then a new one", pager_swaps},
    {"trace", 0, "FILE", kAll, false,
     "write every port access into FILE (FILE.vcd: as a VCD);\na FILE that holds something only with --trace-append\n"
     "(a .vcd: replaced with the command's --force)",
     file<&Options::trace>},
    {"trace-append", 0, nullptr, kAll, false, "append to a text trace that holds something (as tee -a)",
     flag<&Options::trace_append>},
    {"password", 0, "N", kAll, false,
     "the pager password word written with every pager\n(a 16-bit number; also KM7704_PASSWORD); ps shows\nit to every "
     "user: see --password-file",
     password},
    {"password-file", 0, "FILE", kAll, false, "the password word from one line of FILE (- for\nstandard input)",
     file<&Options::password_file>},
    {"quiet", 'q', nullptr, kAll, false, "commands: say nothing but errors", flag<&Options::quiet>},
    {"verbose", 'v', nullptr, kAll, false, "commands: say where the adapter is and how long\nthey took",
     flag<&Options::verbose>},
    {"help", 'h', nullptr, kAll, false, "show this help and exit", flag<&Options::help>},
    {"version", 'V', nullptr, kAll, false, "show the version and exit", flag<&Options::version>},

    {"force", 0, nullptr, kCommand, false, "replace an existing output file (dump FILE, --output FILE,\na .vcd trace)",
     flag<&Options::force>},
    {"any-frequency", 0, nullptr, kCommand, false, "write a frequency out of the synthesizer's reach",
     flag<&Options::any_frequency>},
    {"byte-swap", 0, nullptr, kCommand, false, "swap each word's two bytes back, then write",
     flag<&Options::byte_swap>},
    {"raw", 0, nullptr, kCommand, false, "write the file as it is, swapped or not", flag<&Options::raw>},
    {"json", 0, nullptr, kCommand, false, "print JSON for scripts", flag<&Options::json>},
    {"settings-only", 0, nullptr, kCommand, false,
     "print the settable keys only, as JSON that\nprogram --settings takes", flag<&Options::settings_only>},
    {"from-pager", 0, nullptr, kCommand, false, "start from what the pager holds", flag<&Options::from_pager>},
    {"output", 0, "FILE", kCommand, false, "write the image into FILE, not the pager", file<&Options::output>},
    {"all-words", 0, nullptr, kCommand, false, "write every word, not only those that differ",
     flag<&Options::all_words>},
    {"settings", 0, "FILE", kCommand, false, "the settings of a JSON file", file<&Options::settings>},
    {"batch", 0, "COUNT", kCommand, false, "program COUNT pagers one after another", batch},
    {"step", 0, "N", kCommand, false, "step the batch's addresses by N (default 1)", step},
    {"log", 0, "FILE", kCommand, false, "append a CSV row for each pager of the batch", file<&Options::log>},
    {"address-a", 0, "N", kSetting, false, kAddressRangeText, address<0>, {}, "--address-a N ... --address-d N"},
    {"address-b", 0, "N", kSetting, false, nullptr, address<1>},
    {"address-c", 0, "N", kSetting, false, nullptr, address<2>},
    {"address-d", 0, "N", kSetting, false, nullptr, address<3>},
    {"baud", 0, nullptr, kSetting, false, "", choice<OptionField::kBaudRate>, OptionField::kBaudRate},
    {"antenna", 0, nullptr, kSetting, false, "", choice<OptionField::kAntennaSet>, OptionField::kAntennaSet},
    {"polarity", 0, nullptr, kSetting, false, "", choice<OptionField::kSignalPolarity>, OptionField::kSignalPolarity},
    {"language", 0, nullptr, kSetting, false, "", choice<OptionField::kPagerLanguage>, OptionField::kPagerLanguage},
    {"date-format", 0, nullptr, kSetting, false, "", choice<OptionField::kDateFormat>, OptionField::kDateFormat},
    {"realert", 0, nullptr, kSetting, false, "", choice<OptionField::kReAlertTime>, OptionField::kReAlertTime},
    {"frequency", 0, "DDD.DDDD", kSetting, false, "in MHz, for example 931.1625", text<&Options::frequency>},
};

bool always(const Options&) { return true; }
// With a FILE, show decodes that and needs no pager.
bool show_needs_ports(const Options& o) { return !o.file; }
// False only for --output without --from-pager: the image then starts from the defaults and ends
// in a file. With both options the pager is still read.
bool program_needs_ports(const Options& o) { return !o.output || o.from_pager; }

// Each command's own options, by long name.
constexpr const char* kDumpOptions[] = {"force"};
constexpr const char* kRestoreOptions[] = {"all-words", "byte-swap", "raw"};
constexpr const char* kVerifyOptions[] = {"settings"};
constexpr const char* kReportOptions[] = {"json"};
constexpr const char* kShowOptions[] = {"json", "settings-only"};
constexpr const char* kProgramOptions[] = {"force",     "from-pager",  "output",  "all-words", "settings",
                                           "batch",     "step",        "log",     "address-a", "address-b",
                                           "address-c", "address-d",   "baud",    "antenna",   "polarity",
                                           "language",  "date-format", "realert", "frequency", "any-frequency"};

constexpr CommandRow kCommandRows[] = {
    {"dump", "dump FILE|read the whole pager EEPROM into FILE",
     "Reads all 256 words of the pager's EEPROM into FILE: 512 bytes, word n\n"
     "high byte first at byte 2n. An existing FILE is kept unless --force; a\n"
     "new one is readable by its owner only (mode 0600: it holds the password).\n",
     FileUse::kRequired, kDumpOptions, false, always, dump},
    {"restore", "restore FILE|write FILE into the pager EEPROM and verify it",
     "Writes the 256 words of FILE into the pager's EEPROM, reads them all back\n"
     "and names every word that differs. Only the words the pager does not hold\n"
     "already are written, unless --all-words. An image whose bytes are\n"
     "swapped (an 8-bit dump) is refused unless --byte-swap (each word's two\n"
     "bytes exchanged back, as srec_cat -byte-swap 2) or --raw (as it is).\n",
     FileUse::kRequired, kRestoreOptions, false, always, restore},
    {"verify", "verify FILE|compare the pager EEPROM with FILE, writing nothing",
     "Reads the pager's 256 words (twice, as dump does) and compares them with\n"
     "FILE, or its decoded settings with those of FILE.json, writing nothing.\n"
     "Names the words or settings that differ (the first 10, then how many\n"
     "more), the password word only as differing. Exit status as cmp's: 0 when\n"
     "they are equal, 1 when they differ, 2 for trouble (no adapter, no pager,\n"
     "a file that cannot be read).\n",
     FileUse::kOptional, kVerifyOptions, false, always, verify},
    {"show", "show [FILE]|decode a pager image (from FILE or the pager)",
     "Decodes a pager image, from FILE or read from the pager: addresses,\n"
     "options, frequency and counters, re-alert count, LCD words, marker word\n"
     "and message area. --json prints one JSON object; --settings-only prints\n"
     "its settable keys alone: the settings file that program reads.\n",
     FileUse::kOptional, kShowOptions, false, show_needs_ports, show},
    {"program", "program [SETTINGS]|write pagers, one or a batch, from the command line",
     "Writes a pager as F1 does, from the program's defaults or, with\n"
     "--from-pager, from what the pager holds, with these settings changed;\n"
     "with --output, writes that image into FILE (the pager-file format, - for\n"
     "standard output) instead, touching no port unless --from-pager. With\n"
     "--from-pager only the words that differ are written, unless --all-words.\n"
     "--settings FILE takes the settings from a JSON file (what show prints as\n"
     "JSON, or part of it); settings on the command line win over it.\n"
     "--batch COUNT programs COUNT pagers one after another, stepping the\n"
     "addresses given by --step N (default 1) after each one that verifies\n"
     "(an address 0, not used, stays 0),\n"
     "and appends a row for each to --log FILE (CSV):\n"
     "{settings}"
     "A frequency whose synthesizer counters are out of range is refused\n"
     "unless --any-frequency; an existing --output FILE is kept unless --force.\n",
     FileUse::kNone, kProgramOptions, true, program_needs_ports, program},
    {"ports", "ports|list where an adapter may be and what answers there",
     "Lists every place an adapter may be wired to\n"
     "{adapters}"
     "its device, whether it could be opened and claimed (and why not), for a\n"
     "parallel port its I/O base and the address the program reaches it at,\n"
     "whether the adapter answers its presence loop there, and whether a pager\n"
     "answers; --json prints them as one JSON object. Exit status 0 when an\n"
     "adapter with a pager is found.\n",
     FileUse::kNone, kReportOptions, false, always, ports},
};

// Replaces each "{name}" of `text` with what `fill` gives for it.
template <typename Fill>
std::string filled(std::string text, Fill fill) {
  // For "a {or} b", `at` is 2 and `end` is 5, the name is "or", and four characters are replaced.
  // Each '{' needs its '}' later in the text.
  for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at)) {
    const auto end = text.find('}', at);
    const std::string value = fill(text.substr(at + 1, end - at - 1));
    text.replace(at, end - at + 1, value);
    // The search goes on after the inserted value, so braces inside it are not filled again and
    // the loop can't run forever on them.
    at += value.size();
  }
  return text;
}

// "GPIO cs=23,...": each wired back end's default wiring.
std::string wirings_fill() {
  std::string text;
  for (const platform::BackendRow* row : platform::backend_rows()) {
    if (!row->wiring) continue;
    const platform::LineMap map = platform::default_line_map(*row->wiring);
    text += std::string(text.empty() ? "" : ", ") + row->wiring_name + " " +
            (row->wiring_by_number ? platform::line_map_text_by_number(map) : platform::line_map_text(map));
  }
  return text;
}

std::string help_fill(const std::string& name) {
  if (name == "wired") return platform::wired_backends_text();
  if (name == "wirings") return wirings_fill();
  std::string bases = platform::any_port_base_text();
  if (name == "or") return bases;
  return bases.insert(bases.find(','), " (default)");  // "{default-or}"
}

// "  LEFT                  TEXT", the text's further lines under its first.
std::string two_columns(const std::string& left, const std::string& text, std::size_t width) {
  std::string line = "  " + left;
  if (text.empty()) return line + "\n";
  // With width 22, "-q, --quiet" has 11 characters and gets 11 blanks, so its text starts after 24
  // characters, the leading two included. A left part of 22 or more gets one blank and pushes its
  // first line right.
  line += std::string(left.size() < width ? width - left.size() : 1, ' ');
  std::string indented = text;
  // Further lines are indented by width + 2, to count the two leading blanks. Searching from at +
  // 1 passes over the line break just handled.
  for (auto at = indented.find('\n'); at != std::string::npos; at = indented.find('\n', at + 1))
    indented.insert(at + 1, std::string(width + 2, ' '));
  return line + indented + "\n";
}

// A row's own `usage` replaces the built form entirely. Otherwise the parts are joined in order:
// short name, long name, value name, then the words of its choices.
std::string left_column(const OptionRow& row) {
  if (row.usage) return row.usage;
  std::string left = row.short_name ? std::string("-") + row.short_name + ", --" : "--";
  left += row.name;
  if (row.value) left += std::string(" ") + row.value;
  if (row.choices) left += " " + std::string(option_words(*row.choices));
  return left;
}

// The back ends' options first, from their rows, then the table's own.
const std::vector<OptionRow>& all_options() {
  static const std::vector<OptionRow> kAll = [] {
    std::vector<OptionRow> rows;
    for (const platform::BackendRow* b : platform::backend_rows())
      rows.push_back({b->option, 0, b->value, kPorts, b->repeatable, b->help, nullptr, std::nullopt, b->usage,
                      b->optional_value, b});
    rows.insert(rows.end(), std::begin(kOptions), std::end(kOptions));
    return rows;
  }();
  return kAll;
}

std::string option_lines(Applies applies, std::size_t width) {
  std::string s;
  for (const OptionRow& row : all_options())
    if (row.applies == applies && row.help) s += two_columns(left_column(row), filled(row.help, help_fill), width);
  return s;
}

}  // namespace

std::span<const OptionRow> option_rows() { return all_options(); }
std::span<const CommandRow> command_rows() { return kCommandRows; }

const OptionRow* find_option(const std::string& name) {
  for (const OptionRow& row : all_options())
    if (name == row.name) return &row;
  return nullptr;
}

// An unknown or empty name gives nullptr, which callers must test before using the row.
const CommandRow* find_command(const std::string& name) {
  for (const CommandRow& row : kCommandRows)
    if (name == row.name) return &row;
  return nullptr;
}

namespace {

// `words` joined by spaces, in lines of at most `width` columns after the
// first line's `first` columns; each further line starts with `indent`.
std::string wrapped(const std::vector<std::string>& words, std::size_t first, std::size_t width,
                    const std::string& indent) {
  std::string text;
  std::size_t column = first;
  for (const std::string& word : words) {
    const bool starts = text.empty() || text.back() == '\n';
    if (!starts && column + 1 + word.size() > width) {
      text += "\n" + indent;
      column = indent.size();
    } else if (!starts) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
  }
  return text;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = std::min(text.find_first_of(" \n", at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

constexpr std::size_t kColumns = 80;

// The words of a command's usage line, each option with its value one word:
// its own options, its settings, its file.
std::vector<std::string> synopsis_words(const CommandRow& row) {
  std::vector<std::string> words{row.name};
  for (const char* name : row.options) {
    const OptionRow* option = find_option(name);
    if (option->applies == Applies::kSettings) continue;
    words.push_back("[--" + std::string(option->name) + (option->value ? std::string(" ") + option->value : "") + "]");
  }
  if (row.lists_settings) words.emplace_back("[SETTINGS]");
  if (row.file == FileUse::kRequired) words.emplace_back("FILE");
  if (row.file == FileUse::kOptional) words.emplace_back("[FILE]");
  return words;
}

std::string usage_text_of_commands() {
  constexpr std::size_t kWidth = 22;
  std::string commands;
  for (const CommandRow& row : kCommandRows) {
    const std::string summary = row.summary;
    const auto bar = summary.find('|');
    commands += two_columns(summary.substr(0, bar), summary.substr(bar + 1), kWidth);
  }
  return commands;
}

}  // namespace

std::string usage_text() {
  constexpr std::size_t kWidth = 22;
  const std::string about = "Programs the identity EEPROM (93C66) of a radio pager through a programming adapter on " +
                            platform::wired_to_text(false) + ".";
  return "Usage: km7704 [OPTION]...\n" + wrapped(words_of(about), 0, kColumns, "") +
         "\n"
         "\n"
         "       km7704 [PORT OPTIONS] COMMAND [OPTIONS] [FILE]\n"
         "\n"
         "Commands, each with its own --help:\n" +
         usage_text_of_commands() +
         "Without a command: the main screen.\n"
         "\n"
         "Real adapters (used unless --simulate is given):\n" +
         option_lines(Applies::kRealPorts, kWidth) +
         "\n"
         "Virtual bench (a simulated adapter and pager, for trying and testing):\n" +
         option_lines(Applies::kBench, kWidth) +
         "\n"
         "On real ports and on the bench:\n" +
         option_lines(Applies::kEverywhere, kWidth);
}

std::string package_description(std::size_t width) {
  std::string commands;
  for (std::size_t n = 0; n < std::size(kCommandRows); ++n) {
    const std::string summary = kCommandRows[n].summary;
    const auto bar = summary.find('|');
    commands += (n == 0 ? "" : "; ") + summary.substr(0, bar) + ", " + summary.substr(bar + 1);
  }
  const std::string text =
      "km7704 reads and writes the 93C66 serial EEPROM that holds a pager's four receive addresses, its option "
      "word, its frequency synthesizer settings and its preset display texts, through a programming adapter on " +
      platform::wired_to_text(true) +
      ". It offers one 80x25 text screen for editing, a virtual bench that simulates the adapter and the pager, "
      "and shell commands: " +
      commands + ".";
  return wrapped(words_of(text), 0, width, "") + "\n";
}

std::string command_usage(const std::string& command) {
  const CommandRow* row = find_command(command);
  if (!row) return {};
  const auto settings = [](const std::string& name) {
    if (name == "adapters")
      return wrapped(words_of("(" + platform::wired_to_text(false) + "):"), 0, kColumns, "") + "\n";
    return option_lines(Applies::kSettings, 33);
  };
  // A usage line too long for one line goes on under the command's name.
  const std::string usage = "Usage: km7704 [PORT OPTIONS] ";
  return usage + wrapped(synopsis_words(*row), usage.size(), kColumns, std::string(usage.size(), ' ')) + "\n" +
         filled(row->description, settings);
}

}  // namespace cli
