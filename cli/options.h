// What the command line chose: the platform the program runs on (the
// virtual bench or real ports, a trace of the port accesses), the command
// of the shell if any, and that command's settings as typed. The options
// themselves are rows of cli/option_table.h; this is what they fill in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapters/backends.h"
#include "adapters/port_addresses.h"
#include "bench/eeprom_93c66.h"
#include "platform/numbers.h"
#include "record/option_values.h"

namespace cli {

// The back ends' options (platform::BackendOptions) are their rows'.
struct Options : platform::BackendOptions {
  bool simulate = false;
  std::uint16_t adapter_at = platform::kFirstPortBase;
  bool no_adapter = false;
  std::vector<std::uint16_t> printers_at;
  bool no_pager = false;
  std::optional<std::string> pager_file;
  std::uint32_t write_cycle_us = static_cast<std::uint32_t>(bench::kWriteCycleNs / 1000);
  bool real_speed = false;
  std::optional<std::string> trace;
  bool trace_append = false;                 // --trace-append: a text trace that holds something is appended to
  std::optional<std::uint16_t> password;     // the pager password word; never shown
  std::optional<std::string> password_file;  // --password-file: the file (or "-") it is read from
  bool quiet = false;                        // -q: nothing but errors
  bool verbose = false;                      // -v: where the adapter is and how long the transfers took
  bool help = false;
  bool version = false;

  // A command of the shell instead of the main screen.
  std::string command;                  // dump, restore, show, program; empty: the main screen
  std::optional<std::string> file;      // "-": standard input (restore, verify, show) or output (dump)
  std::optional<std::string> output;    // program --output: the image into this file, not the pager
  std::optional<std::string> settings;  // program --settings: a JSON file of settings
  // program --batch COUNT --step N --log FILE: COUNT pagers one after another.
  std::optional<std::uint32_t> batch;
  std::uint32_t step = 1;
  std::optional<std::string> log;
  // Bench: the pager in for pager_in_ms, out for pager_out_ms, then a new one.
  std::uint32_t pager_in_ms = 0, pager_out_ms = 0;
  bool force = false;          // replaces an existing output file: a dump, program --output, a .vcd trace
  bool any_frequency = false;  // program: a frequency out of the synthesizer's reach is written all the same
  bool byte_swap = false;      // restore: a byte-swapped image is swapped back and written
  bool raw = false;            // restore: the file is written as it is, swapped or not
  bool json = false;
  bool settings_only = false;  // show --settings-only: the settable keys, as program --settings takes them
  bool from_pager = false;
  bool all_words = false;  // write every word, not only those that differ from the pager
  // The settings of `program`, as typed; the command checks them by the
  // screen's rules.
  std::optional<std::string> address[4];
  std::optional<std::string> choice[kOptionFields];  // by OptionField: --baud, --antenna ...
  std::optional<std::string> frequency;
  std::optional<std::string>& choice_of(OptionField field) { return choice[static_cast<int>(field)]; }
  const std::optional<std::string>& choice_of(OptionField field) const { return choice[static_cast<int>(field)]; }
};

struct ParsedOptions {
  std::optional<Options> options;  // empty on a usage error
  std::string error;
  std::vector<std::string> warnings;  // said before the run (a password file others may read)
};

// Whether the run's trace is a VCD (FILE.vcd), not text.
bool vcd_trace(const Options& options);

// `environment_password` is the value of KM7704_PASSWORD, if set; --password wins over it.
ParsedOptions parse_options(int argc, char* const argv[], const char* environment_password = nullptr);

// The kinds of value an option takes: a number (platform/numbers.h), one
// of the three port addresses (adapters/port_addresses.h), and:
using platform::parse_number;
using platform::parse_port_address;
// A 16-bit number, decimal or 0x-prefixed hexadecimal.
std::optional<std::uint16_t> parse_password(const char* text);
// Why a password is refused; the value itself is never said.
inline constexpr const char* kNotAPassword = "not a 16-bit number (0 to 65535 or 0x0 to 0xFFFF)";
// The longest line a password file may hold, its line end left out: room
// for every form of a 16-bit number, and no more.
inline constexpr std::size_t kLongestPasswordLine = 32;

}  // namespace cli
