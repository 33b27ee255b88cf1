// show and ports: what an image means, and what answers on each port.
#include "adapters/backends.h"
#include "app/startup.h"
#include "cli/chip_access.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/image_files.h"
#include "cli/image_report.h"
#include "cli/settings_table.h"
#include "link/failed_transfer.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/hex_text.h"
#include "platform/services.h"
#include "record/working_record.h"

namespace cli {

// The version of what ports --json writes, raised when a field changes meaning.
constexpr int kPortsFormat = 2;

namespace {

using nlohmann::ordered_json;

std::string address_text(std::uint16_t a) {
  if (a == 0) return "unknown";
  return platform::hex_address(a);
}

using platform::PortFinding;

// What answers on one port, probed once; nullopt: not known (the port
// could not be used). `registers`: whether the data register is tried with
// patterns first (a back end of lines keeps it as a copy: its row says so).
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
using Problem = platform::ListedProblem;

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

// The second line: what the kernel shows of the port, and who may use it;
// its fields apart by "; ", as a field may hold commas (the modes
// "PCSPP,TRISTATE"). A port of the bench has no kernel fields and no
// device to open: only what it shows of itself.
std::string detail_line(const platform::PortReport& r, const std::optional<std::string>& holder, const PortFinding& f,
                        bool bench) {
  std::string line = "  ";
  if (!bench) {
    line += "modes " + r.kernel.modes.value_or("unknown") + "; IRQ " + number_text(r.kernel.irq) + "; DMA " +
            number_text(r.kernel.dma) + "; held by " + holder.value_or("unknown") +
            "; this user may open it: " + (r.opened ? "yes" : "no");
    if (r.access.group)
      line += " (group " + *r.access.group + ", in it in this login: " + yes_no(r.access.in_group) + ")";
    line += "; ";
  }
  return line + "the data register keeps what is written: " + yes_no(f.register_keeps);
}

template <typename T>
ordered_json or_null(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json problem_json(const std::optional<Problem>& p) {
  return p ? ordered_json{{"code", p->code}, {"text", p->text}} : ordered_json(nullptr);
}

ordered_json port_json(const platform::PortReport& r, const std::optional<std::string>& holder, const PortFinding& f) {
  const bool has_base = !r.of_lines;  // a device of lines has none: null, never the address it is reached at inside
  return {{"device", r.device},
          {"base", r.base && has_base ? ordered_json(r.base) : ordered_json(nullptr)},
          {"address", r.address && has_base ? ordered_json(r.address) : ordered_json(nullptr)},
          {"modes", or_null(r.kernel.modes)},
          {"irq", or_null(r.kernel.irq)},
          {"dma", or_null(r.kernel.dma)},
          {"holder", or_null(holder)},
          {"may_open", r.opened},
          {"group", or_null(r.access.group)},
          {"in_group", or_null(r.access.in_group)},
          {"claimed", r.claimed},
          {"register_keeps", has_base ? or_null(f.register_keeps) : ordered_json(nullptr)},
          {"adapter", or_null(f.adapter)},
          {"pager", or_null(f.pager)},
          {"problem", problem_json(port_problem(r, f))}};
}

// A report for --json as a JSON reader takes it: a byte from outside (a
// line's consumer, a chip's label, a serial) that is not valid UTF-8 is
// U+FFFD there, never a report left unwritten.
void write_json(std::FILE* out, const ordered_json& report) {
  std::fprintf(out, "%s\n", report.dump(2, ' ', false, ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

int show(const CommandContext& c) {
  const Options& o = c.options;
  const Words words = o.file ? load_image(*o.file) : read_whole_chip();
  stop_if_requested("nothing shown");
  const char* source = o.file ? "file" : "pager";
  if (o.settings_only) {
    write_json(c.out, settable_report(words.data(), source));
    return 0;
  }
  const nlohmann::ordered_json report = image_report(words.data(), source);
  if (o.json)
    write_json(c.out, report);
  else
    std::fputs(image_report_text(report).c_str(), c.out);
  return 0;
}

int ports(const CommandContext& c) {
  const bool json = c.options.json;
  const platform::BackendRow* chosen = c.options.simulate ? nullptr : &platform::chosen_backend(c.options);
  std::vector<platform::PortReport> reports = c.port_reports();
  // A back end that lists its own devices lists the run's one among them, probed there.
  if (chosen && chosen->lists_the_run && chosen->chosen(c.options)) reports.clear();
  bool probed = !reports.empty();
  bool found = false;
  bool listed = false;  // a row listed a device of its own
  ordered_json list = ordered_json::array();
  std::vector<std::string> lines;
  // A port of the run, probed: who holds it now, once the probe has given
  // it back (unknown where the kernel showed no holder at start).
  const auto add_run_port = [&](const platform::PortReport& r, const PortFinding& f) {
    found = found || f.pager.value_or(false);
    const std::optional<std::string> holder = r.kernel.holder ? platform::port_holder(r.device) : std::nullopt;
    list.push_back(port_json(r, holder, f));
    lines.push_back(port_line(r, f));
    lines.push_back(detail_line(r, holder, f, c.options.simulate));
  };
  for (std::size_t n = 0; n < reports.size(); ++n) {
    const PortFinding f = probe(reports[n]);
    add_run_port(c.port_reports()[n], f);  // as the probe left it
  }
  ordered_json sections = ordered_json::object();
  const platform::PortsListing listing{c.options, c.options.simulate, chosen, probe, finding_problem};
  for (const platform::BackendRow* row : platform::backend_rows()) {
    if (!row->list) continue;
    // A run on an adapter of lines lists that device alone: no other back end's device is opened.
    platform::PortsSection section =
        chosen && chosen->wiring && chosen != row ? platform::PortsSection{} : row->list(listing);
    for (const platform::ProbedPort& p : section.run_ports) add_run_port(p.report, p.finding);
    probed = probed || section.probed;
    found = found || section.found;
    listed = listed || !section.json.empty();
    lines.insert(lines.end(), section.lines.begin(), section.lines.end());
    sections[row->ports_key] = std::move(section.json);
  }
  // Why no port was found at all; where it is only that the machine has
  // none of that kind, not where a device of another kind was listed.
  std::optional<Problem> general;
  if (const auto p = c.general_port_problem()) {
    const platform::ProblemRow* row = platform::problem_row(p->problem);
    if (!listed || !row || !row->absent) general = Problem{p->code, p->text};
  }
  // Nothing to probe (no port, no device named) but a device to choose is
  // the answer too: what there is.
  const int status = found || (!probed && listed && !general) ? 0 : 1;
  if (json) {
    ordered_json report = {{"format", kPortsFormat}, {"problem", problem_json(general)}, {"ports", list}};
    report.update(sections);
    write_json(c.out, report);
  } else {
    // Why no port was found comes first, once, here: the run's own lines on
    // standard error leave it out for ports.
    if (general) lines.insert(lines.begin(), general->text);
    // What the system names (a consumer, a label, a serial, a holder) shown, never obeyed.
    for (const std::string& line : lines) std::fprintf(c.out, "%s\n", platform::visible_text(line).c_str());
  }
  lptdata = 0;
  return status;
}

}  // namespace cli
