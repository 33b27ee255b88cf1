// The back ends as one table: one row for each way the adapter is reached
// (the parallel ports through ppdev, a GPIO chip, an FTDI USB adapter),
// each row defined at the end of its back end's own file, beside the code
// it names. A row holds the back end's option, its default wiring, how it
// is opened, how `ports` lists what it finds, its problems and their
// remedies, and what it tells a run once opened. The options, both levels
// of --help, the manual page's check, `ports` and the session read the
// rows and nothing else of a back end, so a new back end is a folder of
// its own and one row here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapters/adapter_lines.h"
#include "adapters/port_diagnosis.h"
#include "platform/services.h"

namespace platform {

// A port the user named: --port DEV or --port DEV=ADDR.
struct PortChoice {
  std::string device;
  std::optional<std::uint16_t> address;
  bool operator==(const PortChoice&) const = default;
};

// What the back ends' options took, and the wiring the run uses. Each back
// end's row reads and fills its own member.
struct BackendOptions {
  std::vector<PortChoice> ports;  // /dev/parportN[=ADDR]; empty: all of them
  // The adapter on a GPIO chip (--gpio CHIP) or an FTDI adapter (--ftdi,
  // --ftdi=DEVICE: a libftdi description; empty: the first one found),
  // wired as --lines says over the back end's defaults.
  std::optional<std::string> gpio_chip;
  std::optional<std::string> ftdi_device;
  bool ftdi_other_vendor = false;  // the description ended in ",other-vendor": another vendor's ID is opened too
  std::optional<std::string> lines_text;
  LineMap lines;
};

// What became of one port, for the ports command and for messages.
struct PortReport {
  std::string device;
  std::uint16_t base = 0;                // physical base; 0 when unknown
  std::uint16_t address = 0;             // where the program reaches it; 0: not mapped
  bool opened = false;                   // this user could open the device
  bool claimed = false;                  // a claim has succeeded
  std::optional<PortDiagnosis> problem;  // why it cannot be used
  KernelPortInfo kernel;                 // as the kernel showed it at start
  NodeAccess access;
  // A device of lines (an FTDI adapter): it has no I/O base, and the data
  // register the program reaches it through is a copy that always keeps
  // what is written, so none of the three is known of the device itself.
  bool of_lines = false;
};

// A back end opened for a run: its ports, and what it says of them.
class OpenedBackend {
 public:
  virtual ~OpenedBackend() = default;
  virtual PortIo& ports() = 0;
  // One line for each port that could not be used, not told yet.
  virtual std::vector<std::string> problems();
  // Why there was no port at all.
  virtual std::optional<PortDiagnosis> general_problem() const { return std::nullopt; }
  // Where a claim that waits for the port's holder is told.
  virtual void on_claim_wait(std::function<void(const std::string&)> /*hook*/) {}
  // What became of each port.
  virtual std::vector<PortReport> reports() const = 0;
};

// A back end whose adapter is one device of lines (a GPIO chip, an FTDI
// adapter): its registers appear at the first port base alone, and `ports`
// reports it there under `device`.
class LineBackendPorts : public OpenedBackend {
 public:
  LineBackendPorts(std::unique_ptr<PortIo> ports, std::string device)
      : ports_(std::move(ports)), device_(std::move(device)) {}
  PortIo& ports() override { return *ports_; }
  std::vector<PortReport> reports() const override;

 private:
  std::unique_ptr<PortIo> ports_;
  std::string device_;
};

// How a row is opened: the back end's options, and where it tells what the
// run should know.
struct BackendOpening {
  const BackendOptions& options;
  std::function<void(const std::string&)> say;
};

// What `ports` found on one port or adapter by probing it with the
// program's own detection; nullopt: not known.
struct PortFinding {
  std::optional<std::uint8_t> register_lost;  // what the data register read back
  std::optional<bool> register_keeps;
  std::optional<bool> adapter;
  std::optional<bool> pager;
  bool do_low = false;  // DO held low before the dummy bit: the cable, not the pager
  std::optional<std::string> failure;
};

// A USB device a back end opens, for the udev rule the package ships.
struct UsbDevice {
  std::uint16_t vendor;
  std::uint16_t product;
  const char* name;  // "FT232H"
};

// A problem as `ports` lists it: its machine code beside its text.
struct ListedProblem {
  std::string code;
  std::string text;
};

// What a row's own part of `ports` is given: the back end's options, whether
// the run is on the bench, the run's installed ports, and the program's
// probe (whether the data register is tried with patterns first) and the
// problem it makes of a finding.
struct PortsListing {
  const BackendOptions& options;
  bool on_bench;
  const struct BackendRow* chosen;  // the row the run uses; nullptr on the bench
  std::function<PortFinding(const PortReport& port, bool registers)> probe;
  std::function<std::optional<ListedProblem>(const PortFinding&)> finding_problem;
};

// A port of the run and what its probe found.
struct ProbedPort {
  PortReport report;
  PortFinding finding;
};

// A row's own part of `ports`: its lines of text and its array for --json
// (an entry for each device it lists), whether it probed a device the run
// uses (the one its option names) and whether a pager answered there, and
// the run's ports it probed that belong with the run's own list (`ports`)
// instead: a device of the run that could be had is a port of the run.
struct PortsSection {
  std::vector<std::string> lines;
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  bool probed = false;
  bool found = false;
  std::vector<ProbedPort> run_ports;
};

struct BackendRow {
  // Its option among the real ports' options, as the options table lists
  // it: the long name (without "--"), the value's name, the left column of
  // the help when it is not "--name VALUE", whether it may be given more
  // than once and whether its value may be left out (given, it follows '=').
  const char* option;
  const char* value;
  const char* usage;
  bool repeatable;
  bool optional_value;
  const char* help;
  // Takes the option's value (nullptr when it was left out); the reason
  // when it is refused.
  std::optional<std::string> (*take)(BackendOptions& options, const char* value);
  // Whether the options chose this back end.
  bool (*chosen)(const BackendOptions& options);
  // The wiring it takes when --lines says nothing (adapters/adapter_lines.h);
  // nullopt: the parallel port's registers, which take no --lines. The help
  // of --lines names it by `wiring_name`, its lines in table order or in the
  // order of their numbers (`wiring_by_number`).
  std::optional<LineBackend> wiring;
  const char* wiring_name;
  bool wiring_by_number;
  // Opens its ports.
  std::unique_ptr<OpenedBackend> (*open)(const BackendOpening& opening);
  // Tells on `say` what a run on it should know at once; nullptr: nothing.
  void (*notes)(const BackendOpening& opening);
  // When it is chosen, what a run refuses of its options as a usage error
  // before anything is opened (a device's name the back end cannot read, a
  // line its devices never have); nullptr: nothing beyond the options'
  // own rules.
  std::optional<std::string> (*refuse)(const BackendOptions& options);
  // When it is chosen, the refusals of its checks that an option of its own
  // lets through (a device under another vendor's ID, without the
  // description's ,other-vendor), each with that option: the run collects
  // them with its other such checks (cli/overrides.h) and is refused, with
  // status 2, before anything is opened or said; nullptr: none.
  std::vector<std::string> (*overridable_refusals)(const BackendOptions& options);
  // Its own part of `ports --json` (the key) and of `ports`; nullptr: none.
  // It opens no device that the options do not name: a run on an adapter
  // of lines (--gpio, --ftdi) lists that device alone, and no other row's.
  const char* ports_key;
  PortsSection (*list)(const PortsListing& listing);
  // Whether its part lists the run's own device when it is chosen (probed
  // there), so that the run's ports leave it out.
  bool lists_the_run;
  // Its problems: machine code, and the line after "DEVICE: " with the remedy.
  std::span<const ProblemRow> problems;
  // The option of its own that does what --force once did for it, and what
  // that is, said when a --force meant for it is refused; nullptr: none.
  const char* force_moved;
  // What the adapter is wired to, as the program's --help names it ("a
  // parallel port"), and what reaches it, as the package's description
  // adds in brackets ("the kernel's ppdev driver").
  const char* wired_to;
  const char* reached_through;
  // The USB devices it opens, each given to the user at the machine's seat
  // by the package's udev rule; nullptr: none.
  std::vector<UsbDevice> (*usb_devices)();
};

// Every back end, in the order --help and ports list them; the first is the
// one a run uses when no row's option is given.
std::span<const BackendRow* const> backend_rows();
// The row the options chose; the first row when none did.
const BackendRow& chosen_backend(const BackendOptions& options);

// "a parallel port, a GPIO chip or an FTDI USB adapter": what each back end's
// adapter is wired to; with `reached`, what reaches it and the USB devices
// it opens in brackets ("(libftdi1: FT232H, FT2232H or FT232R)").
std::string wired_to_text(bool reached);

// "--gpio or --ftdi": the options of the back ends wired as --lines says.
std::string wired_backends_text();

// What a back end of lines says where its adapter does not answer: the
// device, and with a presence loop wired, its two lines as `line` names
// them on the device ("line 22", "pin 4") beside their names in --lines.
std::string silent_adapter_line(const std::string& device, const LineMap& lines,
                                const std::function<std::string(int)>& line);

// The run's ports on the back end the options chose; the notes of a wired
// back end are told on `say`.
std::unique_ptr<OpenedBackend> open_backend(const BackendOpening& opening);

}  // namespace platform
