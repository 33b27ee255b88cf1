// The command line as tables. The back ends' options come first, from their
// rows (adapters/backends.h). Each option is one row: its long and short
// names, the name of its value, where it applies, whether it may be
// repeated, its help text and the function that takes its value. Each
// command is one row: its name, help, the file it takes, which options are
// its own, whether it needs the ports and the function that runs it (its
// usage line is made of its options and its file). Parsing, both levels of --help, the dispatch and main read
// these tables and nothing else.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cli/options.h"
#include "record/option_values.h"

namespace cli {

struct CommandContext;

enum class Applies {
  kEverywhere,  // on real ports and on the bench
  kRealPorts,   // real ports only: refused with --simulate
  kBench,       // the virtual bench only: needs --simulate
  kCommands,    // the commands whose rows name it
  kSettings,    // as kCommands; a setting of a pager, listed with the command
};

struct OptionRow {
  const char* name;   // the long name, without "--"
  char short_name;    // 0: none
  const char* value;  // the value's name in the help; nullptr: a flag
  Applies applies;
  bool repeatable;   // may be given more than once
  const char* help;  // lines of the help; nullptr: listed with the row before
  // Takes the option's value (nullptr for a flag); the reason when it is refused.
  std::optional<std::string> (*take)(Options& options, const char* value);
  std::optional<OptionField> choices = std::nullopt;  // the words it takes, from the option values
  const char* usage = nullptr;                        // the left column of the help, when not "--name VALUE"
  bool optional_value = false;                        // the value may be left out; given, it follows '='
  const platform::BackendRow* backend = nullptr;      // a back end's option: its row takes the value
};

enum class FileUse { kNone, kOptional, kRequired };

struct CommandRow {
  const char* name;
  const char* summary;      // the two columns of the program's --help
  const char* description;  // the paragraph of the command's --help
  FileUse file;
  std::span<const char* const> options;  // the command's own options, by long name
  bool lists_settings;                   // its --help lists the settings options
  bool (*needs_ports)(const Options& options);
  int (*run)(const CommandContext& context);
};

std::span<const OptionRow> option_rows();
std::span<const CommandRow> command_rows();
const OptionRow* find_option(const std::string& name);
const CommandRow* find_command(const std::string& name);

// The program's --help and each command's.
std::string usage_text();
std::string command_usage(const std::string& command);

// The Debian package's extended description, in lines of at most `width`
// columns: what the adapter is wired to and every command, from the
// back-end and command tables.
std::string package_description(std::size_t width);

}  // namespace cli
