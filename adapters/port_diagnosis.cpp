#include "adapters/port_diagnosis.h"

#include "adapters/backends.h"

#include <glob.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// The problems every back end may have; each back end's own are in its
// row (adapters/backends.h).
constexpr ProblemRow kCommonProblems[] = {
    {PortProblem::kPermission, "permission",
     "permission denied: the user must be in the {group} group (sudo usermod -aG {group} $USER), and the new "
     "group takes effect only in a new login (log out and in, or newgrp {group})"},
    {PortProblem::kOther, "error", "{detail}"},
};

void fill(std::string& text, const std::string& field, const std::string& value) {
  for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
    text.replace(at, field.size(), value);
}

// "parport0" of "/dev/parport0".
std::string port_name(const std::string& device) {
  const auto slash = device.rfind('/');
  return slash == std::string::npos ? device : device.substr(slash + 1);
}

std::string proc_file(const std::string& device, const char* file) {
  return "/proc/sys/dev/parport/" + port_name(device) + "/" + file;
}

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::optional<int> read_number(const std::string& path) {
  const auto text = read_text(path);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  int n = 0;
  if (!(in >> n)) return std::nullopt;
  return n;
}

std::vector<std::string> glob_paths(const char* pattern) {
  std::vector<std::string> paths;
  glob_t found{};
  if (::glob(pattern, 0, nullptr, &found) == 0)
    for (std::size_t n = 0; n < found.gl_pathc; ++n) paths.emplace_back(found.gl_pathv[n]);
  ::globfree(&found);
  return paths;
}

bool is_usb_printer(const std::string& device) { return device.rfind("/dev/usb/lp", 0) == 0; }

// A port the parallel port driver does not have: the ports it has, where it
// has any; else that there is no driver.
PortDiagnosis missing_port(const std::string& device) {
  const std::vector<std::string> known = glob_paths("/proc/sys/dev/parport/parport[0-9]*");
  if (known.empty()) return diagnose(PortProblem::kNoDriver, device);
  std::string ports;
  for (std::size_t n = 0; n < known.size(); ++n)
    ports += (n == 0 ? "" : n + 1 == known.size() ? " and " : ", ") + ("/dev/" + port_name(known[n]));
  return diagnose(PortProblem::kNoSuchPort, device, {{}, {}, ports});
}

PortProblem busy_problem(const std::optional<std::string>& holder) {
  if (holder && holder->rfind("lp", 0) == 0) return PortProblem::kBusyPrinter;
  if (holder && holder->rfind("ppdev", 0) == 0) return PortProblem::kBusyProgram;
  return PortProblem::kBusy;
}

}  // namespace

const ProblemRow* problem_row(PortProblem problem) {
  for (const ProblemRow& row : kCommonProblems)
    if (row.problem == problem) return &row;
  for (const BackendRow* backend : backend_rows())
    for (const ProblemRow& row : backend->problems)
      if (row.problem == problem) return &row;
  return nullptr;
}

std::span<const ProblemRow> common_problems() { return kCommonProblems; }

PortDiagnosis diagnose(PortProblem problem, const std::string& device, const ProblemDetails& details) {
  if (const ProblemRow* found = problem_row(problem)) {
    const ProblemRow& row = *found;
    std::string text = row.text;
    fill(text, "{group}", details.group.empty() ? "lp" : details.group);
    fill(text, "{holder}", details.holder);
    fill(text, "{detail}", details.detail);
    fill(text, "{dev}", device);
    return {problem, row.code, device + ": " + text};
  }
  return {PortProblem::kOther, "error", device};
}

PortDiagnosis diagnose_error(const std::string& device, int err) {
  switch (err) {
    case EACCES:
    case EPERM: return diagnose(PortProblem::kPermission, device, {{}, node_access(device).group.value_or(""), {}});
    case EBUSY: {
      const auto holder = port_holder(device);
      return diagnose(busy_problem(holder), device, {holder.value_or(""), {}, {}});
    }
    case ENOENT:
      if (is_usb_printer(device)) return diagnose(PortProblem::kUsbPrinter, device);
      return parport_knows(device) ? diagnose(PortProblem::kNoPpdev, device) : missing_port(device);
    case ENODEV:  // ppdev's node for a port the parport core does not have
      return missing_port(device);
    case ENXIO:
      // ppdev registers at the first claim, and the parport core refuses a
      // registration while another device holds the port exclusively; a
      // port it does not know at all is refused the same way.
      return parport_knows(device) ? diagnose(PortProblem::kExclusive, device) : missing_port(device);
    case ENOTTY:
    case EINVAL: return diagnose(is_usb_printer(device) ? PortProblem::kUsbPrinter : PortProblem::kNotAPort, device);
    default: return diagnose(PortProblem::kOther, device, {{}, {}, std::strerror(err)});
  }
}

std::string device_path(const std::string& name) {
  if (name.rfind("parport", 0) == 0 && name.size() > 7 && name.find_first_not_of("0123456789", 7) == std::string::npos)
    return "/dev/" + name;
  return name;
}

std::optional<std::string> port_holder(const std::string& device) {
  return read_text(proc_file(device, "devices/active"));
}

bool parport_knows(const std::string& device) {
  return !is_usb_printer(device) && read_text(proc_file(device, "base-addr")).has_value();
}

std::uint16_t parse_base_address(const std::string& text) {
  std::istringstream in(text);
  unsigned long base = 0;
  if (!(in >> base) || base == 0 || base > 0xFFFF) return 0;
  return static_cast<std::uint16_t>(base);
}

KernelPortInfo kernel_port_info(const std::string& device) {
  KernelPortInfo info;
  if (is_usb_printer(device)) return info;
  if (const auto text = read_text(proc_file(device, "base-addr")))
    if (const std::uint16_t base = parse_base_address(*text)) info.base = base;
  info.modes = read_text(proc_file(device, "modes"));
  info.irq = read_number(proc_file(device, "irq"));
  info.dma = read_number(proc_file(device, "dma"));
  info.holder = port_holder(device);
  return info;
}

NodeAccess node_access(const std::string& device) {
  NodeAccess access;
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0) return access;
  if (const group* g = ::getgrgid(node.st_gid)) access.group = g->gr_name;
  bool in = node.st_gid == ::getegid();
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0u);
  if (count > 0 && ::getgroups(count, groups.data()) == count)
    for (const gid_t g : groups) in = in || g == node.st_gid;
  access.in_group = in;
  return access;
}

PortDiagnosis diagnose_no_ports() {
  if (const auto known = glob_paths("/proc/sys/dev/parport/parport[0-9]*"); !known.empty())
    return diagnose(PortProblem::kNoPpdev, "/dev/" + port_name(known.front()));
  if (const auto usb = glob_paths("/dev/usb/lp[0-9]*"); !usb.empty())
    return diagnose(PortProblem::kUsbPrinter, usb.front());
  return diagnose(PortProblem::kNoDriver, "/dev/parport*");
}

}  // namespace platform
