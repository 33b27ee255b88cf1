#include "adapters/backends.h"

#include "adapters/port_addresses.h"

namespace platform {

// Each row is defined at the end of its back end's file.
extern const BackendRow kParportBackend;
extern const BackendRow kGpioBackend;
extern const BackendRow kFtdiBackend;

namespace {

constexpr const BackendRow* kBackends[] = {&kParportBackend, &kGpioBackend, &kFtdiBackend};

constexpr const char* kNoLoopText =
    "no presence loop is wired (--lines loop-out=N,loop-in=N): the adapter is taken as present, and only a pager "
    "that answers is written";

}  // namespace

std::vector<std::string> OpenedBackend::problems() {
  std::vector<std::string> untold;  // a device that could not be used, not told yet
  const Ports ports(&this->ports());
  while (auto problem = ports.take_problem()) untold.push_back(std::move(*problem));
  return untold;
}

std::vector<PortReport> LineBackendPorts::reports() const {
  PortReport r;
  r.device = device_;
  r.base = r.address = kFirstPortBase;
  r.opened = r.claimed = true;
  r.of_lines = true;
  return {r};
}

std::span<const BackendRow* const> backend_rows() { return kBackends; }

const BackendRow& chosen_backend(const BackendOptions& options) {
  for (const BackendRow* row : kBackends)
    if (row->chosen(options)) return *row;
  return *kBackends[0];
}

std::string wired_to_text(bool reached) {
  std::string text;
  for (std::size_t n = 0; n < std::size(kBackends); ++n) {
    if (n > 0) text += n + 1 == std::size(kBackends) ? " or " : ", ";
    text += kBackends[n]->wired_to;
    if (!reached) continue;
    text += std::string(" (") + kBackends[n]->reached_through;
    std::vector<UsbDevice> devices;
    if (kBackends[n]->usb_devices) devices = kBackends[n]->usb_devices();
    for (std::size_t d = 0; d < devices.size(); ++d)
      text += std::string(d == 0 ? ": " : d + 1 == devices.size() ? " or " : ", ") + devices[d].name;
    text += ")";
  }
  return text;
}

std::string wired_backends_text() {
  std::string text;
  for (const BackendRow* row : kBackends)
    if (row->wiring) text += std::string(text.empty() ? "--" : " or --") + row->option;
  return text;
}

std::string silent_adapter_line(const std::string& device, const LineMap& lines,
                                const std::function<std::string(int)>& line) {
  std::string text = "no adapter answers on " + device;
  if (!lines.has_loop()) return text;
  const auto named = [&](AdapterLine l) { return line(*lines[l]) + " (" + line_row(l).name + ")"; };
  return text + ": the presence loop from " + named(AdapterLine::kLoopOut) + " does not come back on " +
         named(AdapterLine::kLoopIn) + ": check the wiring and --lines";
}

std::unique_ptr<OpenedBackend> open_backend(const BackendOpening& opening) {
  const BackendRow& row = chosen_backend(opening.options);
  std::unique_ptr<OpenedBackend> opened = row.open(opening);
  if (row.wiring && !opening.options.lines.has_loop()) opening.say(kNoLoopText);
  if (row.notes) row.notes(opening);
  return opened;
}

}  // namespace platform
