// show and ports: what an image means, and what answers on each port.
#include "adapters/ftdi/ftdi_ports.h"
#include "adapters/gpio/gpio_ports.h"
#include "adapters/port_diagnosis.h"
#include "app/startup.h"
#include "cli/chip_access.h"
#include "cli/commands.h"
#include "cli/image_files.h"
#include "cli/image_report.h"
#include "link/failed_transfer.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/hex_text.h"
#include "platform/services.h"
#include "record/working_record.h"

namespace cli {

// The version of what ports --json writes, raised when a field changes meaning.
constexpr int kPortsFormat = 1;

namespace {

using nlohmann::ordered_json;

std::string address_text(std::uint16_t a) {
  if (a == 0) return "unknown";
  return platform::hex_address(a);
}

// What answers on one port, probed once; nullopt: not known (the port
// could not be used).
struct PortFinding {
  std::optional<std::uint8_t> register_lost;  // what the data register read back
  std::optional<bool> register_keeps;
  std::optional<bool> adapter;
  std::optional<bool> pager;
  bool do_low = false;  // DO held low before the dummy bit: the cable, not the pager
  std::optional<std::string> failure;
};

// `registers`: whether the data register is tried with patterns first. A
// GPIO back end keeps it as a copy, which always keeps what is written, and
// the patterns would only clock CS and SK at the pager.
PortFinding probe(const platform::PortReport& r, bool registers = true) {
  PortFinding f;
  if (r.problem || !r.opened) return f;
  lptdata = r.address;
  if (registers) f.register_lost = data_register_loses(r.address);
  f.adapter = adapter_answers_at(r.address);
  if (!platform::port_reached(r.address)) return f;  // its first claim failed: nothing is known
  f.register_keeps = !f.register_lost;
  if (*f.adapter) {
    prepare_port();
    adapter_enable();
    const PagerPresence presence = pager_presence();
    f.pager = presence == PagerPresence::kAnswers;
    f.do_low = presence == PagerPresence::kDoLow;
    adapter_release();
  }
  platform::release_ports();
  f.failure = platform::port_failure();
  if (f.failure) f.pager = false;
  return f;
}

// The first thing wrong with a port that could be claimed, with its
// machine code beside its text; nullopt when a pager answers.
struct Problem {
  std::string code;
  std::string text;
};

std::optional<Problem> finding_problem(const PortFinding& f) {
  if (f.failure) return Problem{"port-failed", "the port failed: " + *f.failure};
  if (f.register_lost) return Problem{"register-lost", register_lost_text(*f.register_lost)};
  if (!f.adapter.value_or(false)) return Problem{"no-adapter", kNoLoopText};
  if (f.do_low) return Problem{"do-low", kDoLowText};
  if (!f.pager.value_or(false)) return Problem{"no-pager", "no pager answers (none in the adapter, or not seated)"};
  return std::nullopt;
}

// The port's own problem (opening or claiming it), device name left out.
std::optional<Problem> port_problem(const platform::PortReport& r, const PortFinding& f) {
  if (r.problem) return Problem{r.problem->code, r.problem->text.substr(r.problem->text.find(": ") + 2)};
  return finding_problem(f);
}

std::string number_text(const std::optional<int>& n) {
  if (!n) return "unknown";
  return *n < 0 ? "none" : std::to_string(*n);
}

std::string port_line(const platform::PortReport& r, const PortFinding& f) {
  std::string line = r.device + ": base " + address_text(r.base);
  const std::optional<Problem> problem = port_problem(r, f);
  if (r.problem) return line + ": " + problem->text;
  line += ", reached at " + address_text(r.address) + ": claimed; ";
  if (!problem) return line + "the adapter answers; a pager answers";
  return line + (f.adapter.value_or(false) && !f.failure ? "the adapter answers; " : "") + problem->text;
}

std::string yes_no(const std::optional<bool>& b) { return b ? (*b ? "yes" : "no") : "unknown"; }

// The second line: what the kernel shows of the port, and who may use it.
std::string detail_line(const platform::PortReport& r, const std::optional<std::string>& holder, const PortFinding& f) {
  std::string line = "  modes " + r.kernel.modes.value_or("unknown") + ", IRQ " + number_text(r.kernel.irq) + ", DMA " +
                     number_text(r.kernel.dma) + "; held by " + holder.value_or("unknown") +
                     "; this user may open it: " + (r.opened ? "yes" : "no");
  if (r.access.group)
    line += " (group " + *r.access.group + ", in it in this login: " + yes_no(r.access.in_group) + ")";
  return line + "; the data register keeps what is written: " + yes_no(f.register_keeps);
}

template <typename T>
ordered_json or_null(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json problem_json(const std::optional<Problem>& p) {
  return p ? ordered_json{{"code", p->code}, {"text", p->text}} : ordered_json(nullptr);
}

ordered_json port_json(const platform::PortReport& r, const std::optional<std::string>& holder, const PortFinding& f) {
  return {{"device", r.device},
          {"base", r.base ? ordered_json(r.base) : ordered_json(nullptr)},
          {"address", r.address ? ordered_json(r.address) : ordered_json(nullptr)},
          {"modes", or_null(r.kernel.modes)},
          {"irq", or_null(r.kernel.irq)},
          {"dma", or_null(r.kernel.dma)},
          {"holder", or_null(holder)},
          {"may_open", r.opened},
          {"group", or_null(r.access.group)},
          {"in_group", or_null(r.access.in_group)},
          {"claimed", r.claimed},
          {"register_keeps", or_null(f.register_keeps)},
          {"adapter", or_null(f.adapter)},
          {"pager", or_null(f.pager)},
          {"problem", problem_json(port_problem(r, f))}};
}

// The GPIO chips ports lists: with --gpio, that chip, probed through the
// adapter's lines; on a run of the parallel ports, every chip, with the
// lines the default wiring asks for shown but never requested (a chip not
// named may drive other things on those lines); none on the bench or with
// another adapter.
struct GpioListing {
  platform::GpioChipReport chip;
  std::optional<PortFinding> finding;  // --gpio: what answers on its lines
  std::optional<Problem> problem;
};

std::vector<GpioListing> gpio_listing(const Options& o) {
  std::vector<GpioListing> listing;
  if (o.simulate || o.ftdi_device) return listing;
  const platform::LineMap map = o.gpio_chip ? o.lines : platform::default_line_map(platform::LineBackend::kGpio);
  for (platform::GpioChipReport& chip : platform::gpio_chip_reports(o.gpio_chip, map)) {
    GpioListing l{std::move(chip), std::nullopt, std::nullopt};
    if (l.chip.problem) {
      l.problem = Problem{l.chip.problem->code, l.chip.problem->text.substr(l.chip.problem->text.find(": ") + 2)};
    } else if (o.gpio_chip) {
      platform::PortReport adapter;
      adapter.device = l.chip.device;
      adapter.address = platform::kFirstPortBase;
      adapter.opened = true;
      l.finding = probe(adapter, false);
      // The lines could not be had (another consumer holds one, a line
      // beyond the chip): that, not what the probe read without them.
      if (const auto taken = platform::take_gpio_problem(*platform::installed().ports))
        l.problem = Problem{taken->code, taken->text.substr(taken->text.find(": ") + 2)};
      else
        l.problem = finding_problem(*l.finding);
    }
    listing.push_back(std::move(l));
  }
  return listing;
}

std::string gpio_line_text(const platform::GpioLineReport& l) {
  std::string text = std::string(platform::line_row(l.line).name) + " on line " + std::to_string(l.offset);
  if (!l.name.empty()) text += " (" + l.name + ")";
  if (!l.known) return text + ": unknown";
  return text + (l.consumer ? ": used by " + (l.consumer->empty() ? std::string("?") : *l.consumer) : ": free");
}

void print_gpio(std::FILE* out, const GpioListing& l) {
  const platform::GpioChipReport& c = l.chip;
  std::string line = c.device + ": GPIO chip";
  if (c.opened) line += " " + c.name + " (" + c.label + "), " + std::to_string(c.lines) + " lines";
  if (l.finding && !l.problem)
    line += ": the adapter answers; a pager answers";
  else if (l.finding && l.finding->adapter.value_or(false) && !l.finding->failure)
    line += ": the adapter answers; " + l.problem->text;
  else if (l.problem)
    line += ": " + l.problem->text;
  std::fprintf(out, "%s\n", line.c_str());
  std::string detail = "  this user may open it: " + std::string(c.opened ? "yes" : "no");
  if (c.access.group)
    detail += " (group " + *c.access.group + ", in it in this login: " + yes_no(c.access.in_group) + ")";
  for (const platform::GpioLineReport& r : c.requested) detail += "; " + gpio_line_text(r);
  std::fprintf(out, "%s\n", detail.c_str());
}

ordered_json gpio_json(const GpioListing& l) {
  const platform::GpioChipReport& c = l.chip;
  ordered_json lines = ordered_json::array();
  for (const platform::GpioLineReport& r : c.requested)
    lines.push_back({{"line", platform::line_row(r.line).name},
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

// The FTDI devices plugged in, beside the parallel ports (none on the
// bench): a line each in text, else their array for --json.
ordered_json ftdi_devices(const CommandContext& c, bool json) {
  ordered_json list = ordered_json::array();
  if (c.options.simulate) return list;
  for (const platform::FtdiReport& r : platform::list_ftdi_devices()) {
    char id[16];
    std::snprintf(id, sizeof id, "%04x:%04x", static_cast<unsigned>(r.vid), static_cast<unsigned>(r.pid));
    if (json) {
      list.push_back({{"type", r.type.empty() ? ordered_json(nullptr) : ordered_json(r.type)},
                      {"vid", r.vid},
                      {"pid", r.pid},
                      {"serial", r.serial.empty() ? ordered_json(nullptr) : ordered_json(r.serial)},
                      {"bus", r.bus},
                      {"dev", r.address},
                      {"interface", std::string(1, r.interface)},
                      {"may_open", r.may_open},
                      {"problem", r.problem ? ordered_json{{"code", r.problem->code}, {"text", r.problem->text}}
                                            : ordered_json(nullptr)}});
      continue;
    }
    std::string line = "FTDI " + (r.type.empty() ? std::string("device") : r.type) + " " + id + ", serial " +
                       (r.serial.empty() ? std::string("unknown") : r.serial) + ", bus " + std::to_string(r.bus) +
                       " dev " + std::to_string(r.address) + " (--ftdi=d:" + std::to_string(r.bus) + "/" +
                       std::to_string(r.address) + "), interface " + r.interface + ": ";
    line += r.problem ? "cannot be used: " + r.problem->text : std::string("can be opened");
    std::fprintf(c.out, "%s\n", line.c_str());
  }
  return list;
}

}  // namespace

int show(const CommandContext& c) {
  const Options& o = c.options;
  const Words words = o.file ? load_image(*o.file) : read_whole_chip();
  stop_if_requested("nothing shown");
  const nlohmann::ordered_json report = image_report(words.data(), o.file ? "file" : "pager");
  if (o.json)
    std::fprintf(c.out, "%s\n", report.dump(2).c_str());
  else
    std::fputs(image_report_text(report).c_str(), c.out);
  return 0;
}

int ports(const CommandContext& c) {
  const bool json = c.options.json;
  std::vector<platform::PortReport> reports = c.port_reports();
  const std::vector<GpioListing> chips = gpio_listing(c.options);
  if (c.options.gpio_chip) reports.clear();  // the chip is listed, and probed, among the GPIO chips
  if (reports.empty() && chips.empty() && !json) {
    ftdi_devices(c, false);
    return 1;  // the session names the problem
  }
  bool found = false;
  ordered_json list = ordered_json::array();
  for (std::size_t n = 0; n < reports.size(); ++n) {
    const PortFinding f = probe(reports[n]);
    found = found || f.pager.value_or(false);
    const platform::PortReport r = c.port_reports()[n];  // as the probe left it
    // Who holds it now, once the probe has given it back; unknown where the kernel showed no holder at start.
    const std::optional<std::string> holder = r.kernel.holder ? platform::port_holder(r.device) : std::nullopt;
    if (json) {
      list.push_back(port_json(r, holder, f));
    } else {
      std::fprintf(c.out, "%s\n", port_line(r, f).c_str());
      std::fprintf(c.out, "%s\n", detail_line(r, holder, f).c_str());
    }
  }
  ordered_json chip_list = ordered_json::array();
  for (const GpioListing& l : chips) {
    found = found || (l.finding && l.finding->pager.value_or(false) && !l.problem);
    if (json)
      chip_list.push_back(gpio_json(l));
    else
      print_gpio(c.out, l);
  }
  const ordered_json ftdi = ftdi_devices(c, json);
  if (json) {
    std::optional<Problem> general;
    if (const auto p = c.general_port_problem()) general = Problem{p->code, p->text};
    const ordered_json report = {{"format", kPortsFormat},
                                 {"problem", problem_json(general)},
                                 {"ports", list},
                                 {"gpio_chips", chip_list},
                                 {"ftdi", ftdi}};
    std::fprintf(c.out, "%s\n", report.dump(2).c_str());
  }
  lptdata = 0;
  return found ? 0 : 1;
}

}  // namespace cli
