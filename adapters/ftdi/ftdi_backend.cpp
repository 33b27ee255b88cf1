// The FTDI adapters' row of the back-end table: --ftdi, the adapter's lines
// on an FTDI device's pins, what `ports` says of each device plugged in, and
// the problems a device can have.
#include <cstdio>
#include <memory>
#include <string>

#include "adapters/backends.h"
#include "adapters/ftdi/ftdi_ports.h"
#include "adapters/port_addresses.h"

namespace platform {

namespace {

using nlohmann::ordered_json;

std::string unclocked_text() {
  return "SK, DI and DO are not on FTDI pins " + std::to_string(kMpsseTck) + ", " + std::to_string(kMpsseTdi) +
         " and " + std::to_string(kMpsseTdo) +
         " (the MPSSE's clock, data-out and data-in): on an FT232H or FT2232H every line change is a command of "
         "its own, slower than the clocked transfers";
}

// DEVICE[,other-vendor]: the suffix lets a description of another vendor's
// ID be opened; what stays is libftdi's description.
std::optional<std::string> take_device(BackendOptions& o, const char* value) {
  std::string description = value ? value : "";
  const std::string suffix = kOtherVendorSuffix;
  o.ftdi_other_vendor = description.size() >= suffix.size() &&
                        description.compare(description.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (o.ftdi_other_vendor) description.resize(description.size() - suffix.size());
  if (value && description.empty()) return "the device's description is empty";
  if (o.ftdi_other_vendor && names_by_bus(description)) return kOtherVendorByBus;
  o.ftdi_device = description;
  return {};
}

bool chosen(const BackendOptions& o) { return o.ftdi_device.has_value(); }

// A description libftdi cannot read whole, or a pin no FTDI device has.
std::optional<std::string> refuse(const BackendOptions& o) {
  if (const auto problem = ftdi_description_problem(*o.ftdi_device)) return "--ftdi: " + *problem;
  if (const auto problem = ftdi_pins_problem(o.lines)) return "--lines: " + *problem;
  return std::nullopt;
}

// A device under another vendor's ID is opened only when the description
// says so: the run is refused before it opens anything, with the others
// that an option of their own lets through.
std::vector<std::string> overridable_refusals(const BackendOptions& o) {
  if (const auto refused = ftdi_vendor_refusal(*o.ftdi_device, o.ftdi_other_vendor)) return {*refused};
  return {};
}

// The run's device as its port is named: "FTDI d:1/2", "FTDI (the first found)".
std::string run_device(const BackendOptions& o) {
  return "FTDI " + (o.ftdi_device->empty() ? std::string("(the first found)") : *o.ftdi_device);
}

std::unique_ptr<OpenedBackend> open(const BackendOpening& opening) {
  const BackendOptions& o = opening.options;
  return std::make_unique<LineBackendPorts>(open_ftdi_ports(*o.ftdi_device, o.lines, o.ftdi_other_vendor),
                                            run_device(o));
}

// The clocked transfers need SK, DI and DO on the MPSSE's own pins.
void notes(const BackendOpening& opening) {
  const LineMap& lines = opening.options.lines;
  if (lines[AdapterLine::kSk] != kMpsseTck || lines[AdapterLine::kDi] != kMpsseTdi ||
      lines[AdapterLine::kDo] != kMpsseTdo)
    opening.say(unclocked_text());
}

ordered_json problem_json(const PortDiagnosis& p) { return {{"code", p.code}, {"text", p.text}}; }

// With --ftdi, the device it names alone, probed through the adapter's
// lines: a port of the run once it could be had (the run's own list shows
// it); else its entry here, with null for all that is not known of a
// device that could not be opened, and its problem.
PortsSection list_the_run(const PortsListing& listing) {
  PortsSection section;
  section.probed = true;
  PortReport adapter;
  adapter.device = run_device(listing.options);
  adapter.base = adapter.address = kFirstPortBase;
  adapter.opened = adapter.claimed = true;
  adapter.of_lines = true;
  // The lines keep the data register as a copy: its patterns would only clock CS and SK at the pager.
  const PortFinding finding = listing.probe(adapter, false);
  // Gone during the probe: it was had, and its failure is the port's.
  const std::optional<PortDiagnosis> problem = ftdi_problem(*installed().ports);
  if (!problem || problem->problem == PortProblem::kFtdiGone) {
    section.run_ports.push_back({adapter, finding});
    return section;
  }
  section.lines.push_back(problem->text);
  section.json.push_back({{"type", nullptr},
                          {"vid", nullptr},
                          {"pid", nullptr},
                          {"serial", nullptr},
                          {"bus", nullptr},
                          {"dev", nullptr},
                          {"interface", nullptr},
                          {"may_open", false},
                          {"problem", problem_json(*problem)}});
  return section;
}

constexpr const char* kSerialDriverNote =
    " (the kernel's serial driver has it, as a /dev/ttyUSB port: --ftdi takes it from the driver for the run and "
    "gives it back after)";

// The FTDI devices plugged in, beside the parallel ports (none on the
// bench): a line each in text, else their array for --json; with --ftdi
// the device it names alone.
PortsSection list(const PortsListing& listing) {
  PortsSection section;
  if (listing.on_bench) return section;
  if (chosen(listing.options)) return list_the_run(listing);
  for (const FtdiReport& r : list_ftdi_devices()) {
    char id[16];
    std::snprintf(id, sizeof id, "%04x:%04x", static_cast<unsigned>(r.vid), static_cast<unsigned>(r.pid));
    section.json.push_back({{"type", r.type.empty() ? ordered_json(nullptr) : ordered_json(r.type)},
                            {"vid", r.vid},
                            {"pid", r.pid},
                            {"serial", r.serial.empty() ? ordered_json(nullptr) : ordered_json(r.serial)},
                            {"bus", r.bus},
                            {"dev", r.address},
                            {"interface", std::string(1, r.interface)},
                            {"may_open", r.may_open},
                            {"serial_driver", r.serial_driver},
                            {"problem", r.problem ? problem_json(*r.problem) : ordered_json(nullptr)}});
    // Fields apart by "; ": a serial may hold commas.
    std::string line = "FTDI " + (r.type.empty() ? std::string("device") : r.type) + " " + id + "; serial " +
                       (r.serial.empty() ? std::string("unknown") : r.serial) + "; bus " + std::to_string(r.bus) +
                       " dev " + std::to_string(r.address) + " (--ftdi=d:" + std::to_string(r.bus) + "/" +
                       std::to_string(r.address) + "); interface " + r.interface + ": ";
    line += r.problem ? "cannot be used: " + r.problem->text : std::string("can be opened");
    if (r.serial_driver) line += kSerialDriverNote;
    section.lines.push_back(line);
  }
  return section;
}

constexpr ProblemRow kProblems[] = {
    {PortProblem::kFtdiNotFound, "ftdi-not-found",
     "no such FTDI device ({detail}): plug the adapter in, or name it with --ftdi=i:VID:PID, s:VID:PID:SERIAL or "
     "d:BUS/DEV (lsusb shows them)"},
    {PortProblem::kFtdiBusy, "ftdi-busy",
     "the interface is in use: the kernel's serial driver holds it (sudo rmmod ftdi_sio, or a udev rule that "
     "unbinds it) or another program has the device open: end it, and try again"},
    {PortProblem::kFtdiPermission, "ftdi-permission",
     "cannot open the USB device: permission denied to this user: add a udev rule, e.g. "
     "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0403\", MODE=\"0660\", GROUP=\"plugdev\" in "
     "/etc/udev/rules.d/60-km7704-ftdi.rules (sudo udevadm control --reload, then plug it in again), and be in that "
     "group"},
    {PortProblem::kFtdiUnsupported, "ftdi-unsupported", "{detail}"},
    {PortProblem::kFtdiGone, "ftdi-gone",
     "the device went away during the transfer ({detail}): check the USB cable and the pager, plug it in again, "
     "and repeat the transfer"},
    {PortProblem::kFtdiUnplugged, "ftdi-unplugged",
     "the device was unplugged after the last transfer ({detail}): nothing of this one reached the pager; plug it "
     "in again and repeat the transfer",
     false, true},
};

}  // namespace

extern const BackendRow kFtdiBackend;
const BackendRow kFtdiBackend = {
    .option = "ftdi",
    .value = "DEVICE",
    .usage = "--ftdi[=DEVICE]",
    .repeatable = false,
    .optional_value = true,
    .help =
        "the adapter on an FTDI USB adapter: the first FT232H,\nFT2232H or FT232R, or DEVICE: i:VID:PID[:INDEX],\n"
        "s:VID:PID:SERIAL or d:BUS/DEV; wired as --lines says;\nDEVICE,other-vendor opens one under another vendor's "
        "ID",
    .take = take_device,
    .chosen = chosen,
    .wiring = LineBackend::kFtdi,
    .wiring_name = "FTDI",
    .wiring_by_number = true,  // the MPSSE's pins in their order: clock, data-out, data-in, chip select
    .open = open,
    .notes = notes,
    .refuse = refuse,
    .overridable_refusals = overridable_refusals,
    .ports_key = "ftdi",
    .list = list,
    .lists_the_run = true,
    .problems = kProblems,
    .force_moved = "--ftdi=DEVICE,other-vendor opens an FTDI device under another vendor's ID",
    .wired_to = "an FTDI USB adapter",
    .reached_through = "libftdi1",
    .usb_devices = ftdi_usb_devices,
};

}  // namespace platform
