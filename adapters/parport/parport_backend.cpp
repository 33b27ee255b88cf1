// The parallel ports' row of the back-end table: --port, the ports ppdev
// opens, and the problems a port can have.
#include <memory>

#include "adapters/backends.h"
#include "adapters/parport/ppdev_ports.h"
#include "adapters/port_addresses.h"
#include "platform/files.h"

namespace platform {

namespace {

std::optional<std::string> take_port(BackendOptions& o, const char* value) {
  const std::string given = value;
  const auto equals = given.find('=');
  PortChoice choice{given.substr(0, equals), std::nullopt};
  if (equals != std::string::npos) {
    choice.address = parse_port_address(given.substr(equals + 1).c_str());
    if (!choice.address) return "the address in '" + given + "' is not " + any_port_base_text();
  }
  if (choice.device.empty()) return "'" + given + "' names no device";
  // One port twice would be claimed and probed as two.
  const std::string device = device_path(choice.device);
  for (const PortChoice& earlier : o.ports) {
    const std::string other = device_path(earlier.device);
    if (other == device || same_file(other, device)) return device + " is given more than once";
  }
  o.ports.push_back(choice);
  return {};
}

bool chosen(const BackendOptions& o) { return !o.ports.empty(); }

// The ports ppdev opened, and what the run learned of each.
class ParallelPorts : public OpenedBackend {
 public:
  explicit ParallelPorts(const std::vector<PortChoice>& choices) : ports_(choices) {}
  PortIo& ports() override { return ports_; }
  std::vector<std::string> problems() override { return ports_.problems(); }
  std::optional<PortDiagnosis> general_problem() const override { return ports_.general_problem(); }
  void on_claim_wait(std::function<void(const std::string&)> hook) override { ports_.on_claim_wait(std::move(hook)); }
  std::vector<PortReport> reports() const override { return ports_.reports(); }

 private:
  PpdevPorts ports_;
};

std::unique_ptr<OpenedBackend> open(const BackendOpening& opening) {
  return std::make_unique<ParallelPorts>(opening.options.ports);
}

constexpr ProblemRow kProblems[] = {
    {PortProblem::kBusyPrinter, "busy-printer",
     "in use by the printer driver ({holder}) with a print job on it: cancel the job (lprm -, or cancel -a) or "
     "stop CUPS (sudo systemctl stop cups; rmmod lp fails while CUPS holds /dev/{holder}), and try again"},
    {PortProblem::kBusyProgram, "busy-program",
     "in use by another program through ppdev ({holder}): find it with fuser -v {dev}, end it, and try again"},
    {PortProblem::kBusy, "busy",
     "in use by another driver or program, which let go before it could be named: try again, or find it with "
     "fuser -v {dev}"},
    {PortProblem::kExclusive, "exclusive",
     "another program holds the port exclusively, and no other may use it while it runs: find it with "
     "fuser -v {dev}, end it, and try again"},
    {PortProblem::kNoPpdev, "no-ppdev",
     "no such device: the parallel port driver (parport_pc) has the port but ppdev is not loaded: "
     "sudo modprobe ppdev"},
    {PortProblem::kNoDriver, "no-driver",
     "no such device, and no parallel port driver has a port: sudo modprobe parport_pc ppdev (and enable the "
     "port in the BIOS setup)",
     true},
    {PortProblem::kNoSuchPort, "no-such-port",
     "no such port: the parallel port driver has {detail} (ports lists them)"},
    {PortProblem::kUsbPrinter, "usb-printer",
     "a USB printer cable (usblp), which prints but cannot set the port's lines one by one: the adapter needs a "
     "PC parallel port (onboard, or a PCI or PCIe card)"},
    {PortProblem::kNotAPort, "not-a-port", "not a parallel port device"},
    {PortProblem::kUnreachable, "unreachable", "not reachable: {detail}"},
};

}  // namespace

extern const BackendRow kParportBackend;
const BackendRow kParportBackend = {
    .option = "port",
    .value = "DEVICE[=ADDR]",
    .usage = nullptr,
    .repeatable = true,
    .optional_value = false,
    .help = "use this /dev/parportN only (may be given more than\nonce), reached at ADDR ({or}) if given",
    .take = take_port,
    .chosen = chosen,
    .wiring = std::nullopt,
    .wiring_name = nullptr,
    .wiring_by_number = false,
    .open = open,
    .notes = nullptr,
    .refuse = nullptr,
    .overridable_refusals = nullptr,
    .ports_key = nullptr,  // its ports are the run's own
    .list = nullptr,
    .lists_the_run = false,
    .problems = kProblems,
    .force_moved = nullptr,
    .wired_to = "a parallel port",
    .reached_through = "the kernel's ppdev driver",
    .usb_devices = nullptr,
};

}  // namespace platform
