// Command-line options. They only choose the platform the program runs on:
// the virtual bench or real ports, and a trace of the port accesses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ppdev_ports.h"

namespace cli {

struct Options {
  bool simulate = false;
  std::uint16_t adapter_at = 0x378;
  bool no_adapter = false;
  std::vector<std::uint16_t> printers_at;
  bool no_pager = false;
  std::optional<std::string> pager_file;
  std::uint32_t write_cycle_us = 3000;
  bool real_speed = false;
  std::vector<platform::PortChoice> ports;  // /dev/parportN[=ADDR]; empty: all of them
  std::optional<std::string> trace;
  std::optional<std::uint16_t> password;  // the pager password word; never shown
  bool quiet = false;                     // -q: nothing but errors
  bool verbose = false;                   // -v: where the adapter is and how long the transfers took
  bool help = false;
  bool version = false;

  // A command of the shell instead of the main screen.
  std::string command;              // dump, restore, show, program; empty: the main screen
  std::optional<std::string> file;  // "-": standard input (restore, verify, show) or output (dump)
  std::optional<std::string> output;
  std::optional<std::string> settings;  // program --settings: a JSON file of settings
  // program --batch COUNT --step N --log FILE: COUNT pagers one after another.
  std::optional<std::uint32_t> batch;
  std::uint32_t step = 1;
  std::optional<std::string> log;
  // Bench: the pager in for pager_in_ms, out for pager_out_ms, then a new one.
  std::uint32_t pager_in_ms = 0, pager_out_ms = 0;  // program --output: the image
                                                    // into this file, not the pager
  bool force = false;
  bool json = false;
  bool from_pager = false;
  bool all_words = false;  // write every word, not only those that differ from the pager
  // The settings of `program`, as typed; the command checks them by the
  // screen's rules.
  std::optional<std::string> address[4];
  std::optional<std::string> baud, antenna, polarity, language, date_format, realert, frequency;
};

struct ParsedOptions {
  std::optional<Options> options;  // empty on a usage error
  std::string error;
};

// `environment_password` is the value of KM7704_PASSWORD, if set; --password wins over it.
ParsedOptions parse_options(int argc, char* const argv[], const char* environment_password = nullptr);

// A 16-bit number, decimal or 0x-prefixed hexadecimal.
std::optional<std::uint16_t> parse_password(const char* text);
std::string usage_text();
// The usage of one command; empty for an unknown one.
std::string command_usage(const std::string& command);

}  // namespace cli
