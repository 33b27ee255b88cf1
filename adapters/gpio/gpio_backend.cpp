// The GPIO chips' row of the back-end table: --gpio, the adapter's lines on
// a chip, what `ports` says of every chip, and the problems a chip can have.
#include <memory>

#include "adapters/backends.h"
#include "adapters/gpio/gpio_ports.h"
#include "adapters/port_addresses.h"

namespace platform {

extern const BackendRow kGpioBackend;

namespace {

using nlohmann::ordered_json;

std::optional<std::string> take_chip(BackendOptions& o, const char* value) {
  if (*value == '\0') return "the chip's name is empty";
  o.gpio_chip = value;
  return {};
}

bool chosen(const BackendOptions& o) { return o.gpio_chip.has_value(); }

std::unique_ptr<OpenedBackend> open(const BackendOpening& opening) {
  const BackendOptions& o = opening.options;
  return std::make_unique<LineBackendPorts>(open_gpio_ports(*o.gpio_chip, o.lines), *o.gpio_chip);
}

// The text of a problem without its device.
ListedProblem listed(const PortDiagnosis& d) { return {d.code, d.text.substr(d.text.find(": ") + 2)}; }

// One chip as ports lists it: with --gpio, that chip, probed through the
// adapter's lines; on a run of the parallel ports, every chip, with the
// lines the default wiring asks for shown but never requested (a chip not
// named may drive other things on those lines).
struct GpioListing {
  GpioChipReport chip;
  std::optional<PortFinding> finding;  // --gpio: what answers on its lines
  std::optional<ListedProblem> problem;
};

std::string yes_no(const std::optional<bool>& b) { return b ? (*b ? "yes" : "no") : "unknown"; }

template <typename T>
ordered_json or_null(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json problem_json(const std::optional<ListedProblem>& p) {
  return p ? ordered_json{{"code", p->code}, {"text", p->text}} : ordered_json(nullptr);
}

std::string line_text(const GpioLineReport& l) {
  std::string text = std::string(line_row(l.line).name) + " on line " + std::to_string(l.offset);
  if (!l.name.empty()) text += " (" + l.name + ")";
  if (!l.known) return text + ": unknown";
  return text + (l.consumer ? ": used by " + (l.consumer->empty() ? std::string("?") : *l.consumer) : ": free");
}

void print(std::vector<std::string>& out, const GpioListing& l) {
  const GpioChipReport& c = l.chip;
  std::string line = c.device + ": GPIO chip";
  // Fields apart by "; ": a label may hold commas.
  if (c.opened) line += " " + c.name + " (" + c.label + "); " + std::to_string(c.lines) + " lines";
  if (l.finding && !l.problem)
    line += ": the adapter answers; a pager answers";
  else if (l.finding && l.finding->adapter.value_or(false) && !l.finding->failure)
    line += ": the adapter answers; " + l.problem->text;
  else if (l.problem)
    line += ": " + l.problem->text;
  out.push_back(line);
  std::string detail = "  this user may open it: " + std::string(c.opened ? "yes" : "no");
  if (c.access.group)
    detail += " (group " + *c.access.group + ", in it in this login: " + yes_no(c.access.in_group) + ")";
  for (const GpioLineReport& r : c.requested) detail += "; " + line_text(r);
  out.push_back(detail);
}

ordered_json json_of(const GpioListing& l) {
  const GpioChipReport& c = l.chip;
  ordered_json lines = ordered_json::array();
  for (const GpioLineReport& r : c.requested)
    lines.push_back({{"line", line_row(r.line).name},
                     {"offset", r.offset},
                     {"name", r.name.empty() ? ordered_json(nullptr) : ordered_json(r.name)},
                     {"used", r.known ? ordered_json(r.consumer.has_value()) : ordered_json(nullptr)},
                     {"consumer", or_null(r.consumer)}});
  return {{"device", c.device},
          {"name", c.opened ? ordered_json(c.name) : ordered_json(nullptr)},
          {"label", c.opened ? ordered_json(c.label) : ordered_json(nullptr)},
          {"lines", c.opened ? ordered_json(c.lines) : ordered_json(nullptr)},
          {"may_open", c.opened},
          {"group", or_null(c.access.group)},
          {"in_group", or_null(c.access.in_group)},
          {"requested", lines},
          {"adapter", l.finding ? or_null(l.finding->adapter) : ordered_json(nullptr)},
          {"pager", l.finding ? or_null(l.finding->pager) : ordered_json(nullptr)},
          {"problem", problem_json(l.problem)}};
}

// None on the bench.
PortsSection list(const PortsListing& listing) {
  PortsSection section;
  const BackendOptions& o = listing.options;
  if (listing.on_bench) return section;
  section.probed = o.gpio_chip.has_value();
  const LineMap map = o.gpio_chip ? o.lines : default_line_map(LineBackend::kGpio);
  for (GpioChipReport& chip : gpio_chip_reports(o.gpio_chip, map)) {
    GpioListing l{std::move(chip), std::nullopt, std::nullopt};
    if (l.chip.problem) {
      l.problem = listed(*l.chip.problem);
    } else if (o.gpio_chip) {
      PortReport adapter;
      adapter.device = l.chip.device;
      adapter.address = kFirstPortBase;
      adapter.opened = true;
      // The lines keep the data register as a copy, which always keeps what
      // is written: its patterns would only clock CS and SK at the pager.
      l.finding = listing.probe(adapter, false);
      // The lines could not be had (another consumer holds one, a line
      // beyond the chip): that, not what the probe read without them.
      if (const auto taken = take_gpio_problem(*installed().ports))
        l.problem = listed(*taken);
      else
        l.problem = listing.finding_problem(*l.finding);
    }
    section.found = section.found || (l.finding && l.finding->pager.value_or(false) && !l.problem);
    print(section.lines, l);
    section.json.push_back(json_of(l));
  }
  return section;
}

constexpr ProblemRow kProblems[] = {
    {PortProblem::kGpioNoGroup, "permission-root",
     "permission denied, and only root may open it: give the GPIO chips a group with a udev rule "
     "(SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip*\", GROUP=\"gpio\", MODE=\"0660\" in "
     "/etc/udev/rules.d/60-gpio.rules; Raspberry Pi OS has it), join the group (sudo usermod -aG gpio $USER) "
     "and log in again"},
    {PortProblem::kGpioNoChip, "no-gpio-chip", "no such GPIO chip; {detail}"},
    {PortProblem::kGpioNotAChip, "not-a-gpio-chip",
     "not a GPIO chip: --gpio takes a GPIO character device (/dev/gpiochipN; ports lists them)"},
    {PortProblem::kGpioNoLine, "no-such-line",
     "{detail}: wire the adapter to lines the chip has, and name them with --lines"},
    {PortProblem::kGpioLineBusy, "line-busy",
     "{detail} is used by {holder}: stop the program or driver that holds it (for a driver, the overlay or "
     "setting that enables it), or wire the adapter's line to a free one and name it with --lines"},
    {PortProblem::kGpioGone, "gpio-gone", "the GPIO chip is gone ({detail}): unplugged, or its driver unloaded"},
    {PortProblem::kGpioInUse, "gpio-in-use",
     "in use by another km7704 run{detail}: let it finish (or end it), and try again"},
};

}  // namespace

const BackendRow kGpioBackend = {
    .option = "gpio",
    .value = "CHIP",
    .usage = nullptr,
    .repeatable = false,
    .optional_value = false,
    .help = "the adapter on a GPIO chip: CHIP is /dev/gpiochipN\n(a Raspberry Pi's header), wired as --lines says",
    .take = take_chip,
    .chosen = chosen,
    .wiring = LineBackend::kGpio,
    .wiring_name = "GPIO",
    .wiring_by_number = false,
    .open = open,
    .notes = nullptr,
    .refuse = nullptr,
    .overridable_refusals = nullptr,
    .ports_key = "gpio_chips",
    .list = list,
    .lists_the_run = true,
    .problems = kProblems,
    .force_moved = nullptr,
    .wired_to = "a GPIO chip",
    .reached_through = "a Raspberry Pi's header, through the GPIO character device",
    .usb_devices = nullptr,
};

}  // namespace platform
