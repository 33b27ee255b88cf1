// show and ports: what an image means, and what answers on each port.
#include "app/startup.h"
#include "cli/chip_access.h"
#include "cli/commands.h"
#include "cli/image_files.h"
#include "cli/image_report.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/hex_text.h"
#include "record/failed_transfer.h"
#include "record/working_record.h"

namespace cli {

namespace {

std::string address_text(std::uint16_t a) {
  if (a == 0) return "unknown";
  return platform::hex_address(a);
}

// What answers on one port, probed once.
struct PortFinding {
  bool adapter = false;
  bool pager = false;
  bool do_low = false;  // DO held low before the dummy bit: the cable, not the pager
  std::optional<std::string> failure;
};

PortFinding probe(const platform::PortReport& r) {
  PortFinding f;
  if (!r.claimed) return f;
  lptdata = r.address;
  f.adapter = adapter_answers_at(r.address);
  if (!f.adapter) return f;
  prepare_port();
  adapter_enable();
  const PagerPresence presence = pager_presence();
  f.pager = presence == PagerPresence::kAnswers;
  f.do_low = presence == PagerPresence::kDoLow;
  adapter_release();
  f.failure = platform::port_failure();
  if (f.failure) f.pager = false;
  return f;
}

std::string port_line(const platform::PortReport& r, const PortFinding& f) {
  std::string line = r.device + ": base " + address_text(r.base);
  if (!r.claimed) return line + ": " + r.problem.substr(r.problem.find(": ") + 2);
  line += ", reached at " + address_text(r.address) + ": claimed";
  if (!f.adapter) return line + "; no adapter answers (a printer, or nothing connected)";
  if (f.failure) return line + "; the port failed: " + *f.failure;
  if (f.do_low) return line + "; the adapter answers; " + kDoLowText;
  if (!f.pager) return line + "; the adapter answers; no pager answers (none in the adapter, or not seated)";
  return line + "; the adapter answers; a pager answers";
}

nlohmann::ordered_json or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json port_json(const platform::PortReport& r, const PortFinding& f) {
  return {{"device", r.device},
          {"base", r.base},
          {"address", r.address ? nlohmann::ordered_json(r.address) : nlohmann::ordered_json(nullptr)},
          {"claimed", r.claimed},
          {"problem", or_null(r.problem.empty() ? std::nullopt : std::optional<std::string>(r.problem))},
          {"adapter", f.adapter},
          {"pager", f.pager},
          {"failure", or_null(f.failure)}};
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
  const std::vector<platform::PortReport> reports = c.port_reports();
  if (reports.empty() && !json) return 1;  // the session names the problem
  bool found = false;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const platform::PortReport& r : reports) {
    const PortFinding f = probe(r);
    found = found || f.pager;
    if (json)
      list.push_back(port_json(r, f));
    else
      std::fprintf(c.out, "%s\n", port_line(r, f).c_str());
  }
  if (json) std::fprintf(c.out, "%s\n", list.dump(2).c_str());
  lptdata = 0;
  return found ? 0 : 1;
}

}  // namespace cli
