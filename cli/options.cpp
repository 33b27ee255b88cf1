#include "cli/options.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "adapters/port_addresses.h"
#include "cli/option_table.h"
#include "platform/files.h"

namespace cli {

namespace {

constexpr const char* kPasswordPrompt = "km7704: the pager password: ";
constexpr int kFirstCode = 256;  // getopt_long's code of option row 0; the rows follow

bool takes_value(const OptionRow& row) { return row.value || row.choices; }

bool for_commands(const OptionRow& row) {
  return row.applies == Applies::kCommands || row.applies == Applies::kSettings;
}

const std::vector<option>& getopt_table() {
  static const std::vector<option> kTable = [] {
    std::vector<option> t;
    const auto rows = option_rows();
    for (std::size_t n = 0; n < rows.size(); ++n)
      t.push_back({rows[n].name,
                   rows[n].optional_value ? optional_argument
                   : takes_value(rows[n]) ? required_argument
                                          : no_argument,
                   nullptr, kFirstCode + static_cast<int>(n)});
    t.push_back({nullptr, 0, nullptr, 0});
    return t;
  }();
  return kTable;
}

const std::string& short_options() {
  static const std::string kShort = [] {
    std::string s = ":";  // a missing value is told apart from an unknown option
    for (const OptionRow& row : option_rows())
      if (row.short_name) s += row.short_name;
    return s;
  }();
  return kShort;
}

// The row of what getopt_long returned: a long option's code or a short name.
const OptionRow* row_of(int code) {
  const auto rows = option_rows();
  if (code >= kFirstCode && code < kFirstCode + static_cast<int>(rows.size()))
    return &rows[static_cast<std::size_t>(code - kFirstCode)];
  for (const OptionRow& row : rows)
    if (row.short_name && row.short_name == code) return &row;
  return nullptr;
}

std::string dashed(const OptionRow& row) { return std::string("--") + row.name; }

// The options as given, in order, with the rules that need them all.
struct Given {
  std::vector<const OptionRow*> rows;
  std::vector<const OptionRow*> before_command;  // of `rows`, those given before the command word
  const OptionRow* first_of(Applies applies) const {
    for (const OptionRow* r : rows)
      if (r->applies == applies) return r;
    return nullptr;
  }
  bool has(const OptionRow* row) const { return std::find(rows.begin(), rows.end(), row) != rows.end(); }
};

// What --force replaces: the command's output file, a .vcd trace.
bool force_replaces_something(const Options& o) {
  return o.command == "dump" || (o.command == "program" && o.output) || vcd_trace(o);
}

// Where --force once did more, the option that does it now; each named
// when --force is refused there.
struct ForceMoved {
  bool (*applies)(const Options& o);
  const char* text;
};
constexpr ForceMoved kForceMoved[] = {
    {[](const Options& o) { return o.trace && !vcd_trace(o); },
     "--trace-append appends to a text trace that holds something"},
    {[](const Options& o) { return o.command == "program"; },
     "program --any-frequency writes a frequency out of the synthesizer's reach"},
    {[](const Options& o) { return o.command == "restore"; },
     "restore --byte-swap writes a byte-swapped image swapped back, --raw as it is"},
};
constexpr const char* kForceReplaces =
    "replaces only an existing output file (dump FILE, program --output FILE, a .vcd trace)";

// The refusal of a --force that would mean what it no longer does: given
// before the command word, or where it replaces nothing. Nullopt where it
// replaces something, or where it never meant anything (left to the rule
// that refuses any option of another command).
std::optional<std::string> misplaced_force(const Options& o, bool before_command) {
  if (!before_command && force_replaces_something(o)) return {};
  std::string moved;
  for (const ForceMoved& m : kForceMoved)
    if (m.applies(o)) moved += std::string("; ") + m.text;
  if (const platform::BackendRow& backend = platform::chosen_backend(o); backend.force_moved && backend.chosen(o))
    moved += std::string("; ") + backend.force_moved;
  if (before_command) return std::string("--force goes after the command word and ") + kForceReplaces + moved;
  if (moved.empty()) return {};
  return std::string("--force ") + kForceReplaces + moved;
}

// The options given before the command word, found by a parse that stops
// at the first word that is no option (getopt_long's "+"); what it cannot
// read the real parse refuses.
std::vector<const OptionRow*> options_before_command(int argc, char* const argv[]) {
  std::vector<const OptionRow*> rows;
  optind = 0;
  const std::string stop_at_word = "+" + short_options();
  for (int c; (c = getopt_long(argc, argv, stop_at_word.c_str(), getopt_table().data(), nullptr)) != -1;)
    if (const OptionRow* row = row_of(c)) rows.push_back(row);
  if (optind >= argc) rows.clear();  // no command word: nothing is before it
  optind = 0;
  return rows;
}

// The command word and its file, wherever they stood among the options.
std::optional<std::string> take_command(Options& o, const Given& given, int argc, char* const argv[]) {
  const OptionRow* force = find_option("force");
  const auto is_force = [force](const OptionRow* r) { return r == force; };
  if (optind >= argc) {
    if (o.help || o.version) return {};
    if (given.has(force))
      if (auto refused = misplaced_force(o, false)) return refused;
    for (const OptionRow* r : given.rows)
      if (for_commands(*r) && !(is_force(r) && force_replaces_something(o)))
        return dashed(*r) + " belongs to a command";
    return {};
  }
  o.command = argv[optind++];
  const CommandRow* command = find_command(o.command);
  if (!command) return "unknown command '" + o.command + "'";
  if (optind < argc && command->file != FileUse::kNone) o.file = argv[optind++];
  if (optind < argc) return "unexpected argument '" + std::string(argv[optind]) + "'";
  if (o.help) return {};
  if (!o.file && command->file == FileUse::kRequired) return o.command + " needs a FILE";
  if (o.file && o.file->empty()) return "the file name is empty";
  if (std::any_of(given.before_command.begin(), given.before_command.end(), is_force)) return misplaced_force(o, true);
  if (given.has(force))
    if (auto refused = misplaced_force(o, false)) return refused;
  for (const OptionRow* r : given.rows) {
    const auto& own = command->options;
    if (for_commands(*r) && !(is_force(r) && force_replaces_something(o)) &&
        std::none_of(own.begin(), own.end(), [r](const char* n) { return n == std::string(r->name); }))
      return dashed(*r) + " is not an option of " + o.command;
  }
  return {};
}

// The password of --password-file: one line of FILE (or of standard
// input, "-"), its line end (LF or CR LF) left out, in --password's number
// forms. Neither the line nor any part of it is ever said.
std::optional<std::string> take_password_file(Options& o, std::vector<std::string>& warnings) {
  const std::string& path = *o.password_file;
  const std::string named = path == "-" ? std::string("standard input") : path;
  const auto refused = [&named](const std::string& reason) { return "--password-file: " + named + ": " + reason; };
  std::string line;
  bool others_read = false;
  // Typed at a terminal: the user is asked for it, and it is not echoed.
  if (path == "-" && ::isatty(STDIN_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0) std::fputs(kPasswordPrompt, stderr);
  if (const auto error = platform::read_secret_line(path, kLongestPasswordLine, line, others_read))
    return refused(*error);
  if (others_read)
    warnings.push_back("--password-file: " + named + ": other users may read it (chmod 600 " + path +
                       " keeps it its owner's)");
  o.password = parse_password(line.c_str());
  if (!o.password) return refused(kNotAPassword);
  return {};
}

// Whether `path` is standard input: "-", or a name of the file it has open
// (/dev/stdin, /dev/fd/0, /proc/self/fd/0).
bool names_standard_input(const std::string& path) {
  return path == "-" || platform::same_file(path, "/proc/self/fd/0");
}

// The rules between options, once all are known.
std::optional<std::string> check_rules(Options& o, const Given& given, const char* environment_password,
                                       std::vector<std::string>& warnings) {
  // The password itself never appears in a message: it is a secret of the installation.
  if (o.password && o.password_file) return "--password and --password-file exclude each other";
  const bool password_from_input = o.password_file && names_standard_input(*o.password_file);
  if (password_from_input && ((o.file && *o.file == "-" && o.command != "dump") || (o.settings && *o.settings == "-")))
    return "--password-file " + *o.password_file + " and the command's - both read standard input";
  if (password_from_input && o.command.empty())
    return "--password-file " + *o.password_file +
           " needs a command: the main screen reads its keys from standard input";
  if (o.password_file)
    if (auto refused = take_password_file(o, warnings)) return refused;
  if (!o.password && environment_password && *environment_password != '\0') {
    o.password = parse_password(environment_password);
    if (!o.password) return std::string("KM7704_PASSWORD: ") + kNotAPassword;
  }
  // Said and kept back at once: which one is meant is not for the program to guess.
  if (o.quiet && o.verbose) return "--quiet and --verbose exclude each other";
  // Before the pager is read: a refused run reads, makes and traces nothing.
  if (o.json && o.settings_only) return "show takes --json or --settings-only, not both";
  if (const OptionRow* bench = given.first_of(Applies::kBench); bench && !o.simulate)
    return dashed(*bench) + " needs --simulate";
  if (const OptionRow* real = given.first_of(Applies::kRealPorts); real && o.simulate)
    return dashed(*real) + " and --simulate exclude each other";
  // One back end for a run.
  const auto backends = platform::backend_rows();
  for (std::size_t a = 0; a < backends.size(); ++a)
    for (std::size_t b = a + 1; b < backends.size(); ++b)
      if (backends[a]->chosen(o) && backends[b]->chosen(o))
        return std::string("--") + backends[a]->option + " and --" + backends[b]->option + " exclude each other";
  const platform::BackendRow& backend = platform::chosen_backend(o);
  if (backend.wiring && backend.chosen(o)) {
    o.lines = platform::default_line_map(*backend.wiring);
    if (o.lines_text) {
      const auto parsed = platform::parse_line_map(*o.lines_text, o.lines);
      if (!parsed.map) return "--lines: " + parsed.error;
      o.lines = *parsed.map;
    }
  } else if (o.lines_text) {
    return "--lines needs " + platform::wired_backends_text();
  }
  // The batch's own options mean nothing without a batch, and a batch
  // writes pagers, not an image file.
  if (!o.batch)
    for (const char* name : {"step", "log"})
      if (const OptionRow* row = find_option(name); given.has(row)) return dashed(*row) + " needs --batch";
  if (o.batch && o.output) return "--output and --batch exclude each other: a batch writes pagers";
  if (o.trace_append && !o.trace) return "--trace-append needs --trace";
  if (o.trace_append && vcd_trace(o)) return "--trace-append: a .vcd trace is never appended to; --force replaces it";
  if (o.byte_swap && o.raw) return "--byte-swap and --raw exclude each other";
  if (!o.no_adapter && std::find(o.printers_at.begin(), o.printers_at.end(), o.adapter_at) != o.printers_at.end())
    return "--printer-at: the adapter is on that port";
  return {};
}

// What the user typed for an unknown option, without what follows '=',
// which may be a secret.
std::string typed_option(char* const argv[]) {
  std::string arg = argv[optind - 1] ? argv[optind - 1] : "?";
  return arg.substr(0, arg.find('='));
}

// Why getopt_long refused a long option, in its own words: a flag given a
// value, an abbreviation of more than one option; otherwise an unknown
// option. What follows '=' is never repeated.
std::string refused_option(char* const argv[]) {
  const std::string typed = typed_option(argv);
  if (typed.rfind("--", 0) != 0) return "unknown option '" + typed + "'";
  const std::string name = typed.substr(2);
  const bool has_value = typed.size() < std::string(argv[optind - 1]).size();
  std::vector<const option*> matches;
  for (const option& o : getopt_table()) {
    if (!o.name) break;
    if (name == o.name) {
      matches.assign(1, &o);
      break;
    }
    if (!name.empty() && std::strncmp(o.name, name.c_str(), name.size()) == 0) matches.push_back(&o);
  }
  if (matches.size() == 1 && has_value && matches[0]->has_arg == no_argument)
    return std::string("option '--") + matches[0]->name + "' doesn't allow an argument";
  if (matches.size() > 1) {
    std::string text = "option '" + typed + "' is ambiguous; possibilities:";
    for (const option* o : matches) text += std::string(" '--") + o->name + "'";
    return text;
  }
  return "unknown option '" + typed + "'";
}

}  // namespace

bool vcd_trace(const Options& o) {
  return o.trace && o.trace->size() > 4 && o.trace->compare(o.trace->size() - 4, 4, ".vcd") == 0;
}

std::optional<std::uint16_t> parse_password(const char* text) {
  const auto v = parse_number(text, 0xFFFF);
  if (!v) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

ParsedOptions parse_options(int argc, char* const argv[], const char* environment_password) {
  Options o;
  Given given;
  opterr = 0;
  given.before_command = options_before_command(argc, argv);
  optind = 0;  // start afresh: parsing may run more than once in a process
  for (int c; (c = getopt_long(argc, argv, short_options().c_str(), getopt_table().data(), nullptr)) != -1;) {
    if (c == ':') return {std::nullopt, std::string(argv[optind - 1]) + " needs a value", {}};
    const OptionRow* row = row_of(c);
    if (!row) return {std::nullopt, refused_option(argv), {}};
    // An option that takes one value may be given once: which of two would
    // be meant is not for the program to guess.
    if (takes_value(*row) && !row->repeatable && given.has(row))
      return {std::nullopt, dashed(*row) + " is given more than once", {}};
    given.rows.push_back(row);
    if (auto refused = row->backend ? row->backend->take(o, optarg) : row->take(o, optarg))
      return {std::nullopt, dashed(*row) + ": " + *refused, {}};
  }
  if (auto refused = take_command(o, given, argc, argv)) return {std::nullopt, *refused, {}};
  if (o.help || o.version) return {o, {}, {}};
  std::vector<std::string> warnings;
  if (auto refused = check_rules(o, given, environment_password, warnings)) return {std::nullopt, *refused, {}};
  return {o, {}, warnings};
}

}  // namespace cli
