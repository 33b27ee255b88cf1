#include "platform/ppdev_ports.h"

#include <fcntl.h>
#include <glob.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/monotonic_clock.h"
#include "platform/port_addresses.h"
#include "platform/signals.h"

namespace platform {

std::string describe_port_problem(const std::string& device, int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return device + ": permission denied; the user needs access to " + device + " (the lp group or a udev rule)";
    case EBUSY:
      return device +
             ": in use by another driver or program; stop what is printing on it, or unload the printer "
             "driver (rmmod lp), and try again";
    case ENOENT: return device + ": no such device; are the parport_pc and ppdev modules loaded?";
    case ENXIO: return device + ": the parallel port driver refused it (No such device or address)";
    case ENOTTY:
    case EINVAL: return device + ": not a parallel port device";
    default: return device + ": " + std::strerror(err);
  }
}

namespace {

std::string base_addr_file(const std::string& device) {
  const auto slash = device.rfind('/');
  const std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
  return "/proc/sys/dev/parport/" + name + "/base-addr";
}

}  // namespace

std::uint16_t parse_base_address(const std::string& text) {
  std::istringstream in(text);
  unsigned long base = 0;
  if (!(in >> base) || base == 0 || base > 0xFFFF) return 0;
  return static_cast<std::uint16_t>(base);
}

namespace {

constexpr long kClaimLimitMs = 2000;

std::uint64_t monotonic_ms() { return monotonic_ns() / 1'000'000u; }

extern "C" void claim_alarm(int) {}

// PPCLAIM sleeps while another driver or program holds the port. A timer
// signal without SA_RESTART wakes it, first after the limit and then every
// 50 ms (so one that lands just before the sleep starts is not the last).
// Returns 0, or the errno: EBUSY when the limit passed.
int claim_within_limit(int fd) {
  struct sigaction quiet {};
  quiet.sa_handler = claim_alarm;
  sigemptyset(&quiet.sa_mask);
  struct sigaction previous {};
  sigaction(SIGALRM, &quiet, &previous);
  itimerval timer{};
  timer.it_value.tv_sec = kClaimLimitMs / 1000;
  timer.it_interval.tv_usec = 50'000;
  itimerval previous_timer{};
  setitimer(ITIMER_REAL, &timer, &previous_timer);
  const std::uint64_t start = monotonic_ms();
  int result = 0;
  for (;;) {
    if (::ioctl(fd, PPCLAIM) == 0) break;
    result = errno;
    if (result != EINTR) break;
    if (pending_signal() != 0) break;  // the user asked to stop
    if (monotonic_ms() - start >= static_cast<std::uint64_t>(kClaimLimitMs)) {
      result = EBUSY;
      break;
    }
    result = 0;
  }
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  return result;
}

// The number in /dev/parportN, for ordering; large when there is none.
unsigned long port_number(const std::string& device) {
  const auto digits = device.find_last_not_of("0123456789");
  if (digits == std::string::npos || digits + 1 == device.size()) return ~0ul;
  return std::stoul(device.substr(digits + 1));
}

std::uint16_t read_base(const std::string& device) {
  std::ifstream base_file(base_addr_file(device));
  std::stringstream text;
  text << base_file.rdbuf();
  return parse_base_address(text.str());
}

}  // namespace

PpdevPorts::PpdevPorts(const std::vector<PortChoice>& choices) {
  std::vector<PortChoice> wanted = choices;
  if (wanted.empty()) {
    glob_t found{};
    if (::glob("/dev/parport[0-9]*", 0, nullptr, &found) == 0)
      for (std::size_t n = 0; n < found.gl_pathc; ++n) wanted.push_back({found.gl_pathv[n], std::nullopt});
    ::globfree(&found);
    std::stable_sort(wanted.begin(), wanted.end(), [](const PortChoice& a, const PortChoice& b) {
      return port_number(a.device) < port_number(b.device);
    });
    if (wanted.empty())
      general_problems_.push_back(
          "no parallel port found (/dev/parport*); are the parport_pc and ppdev modules loaded?");
  }
  std::vector<std::uint16_t> bases;
  std::vector<std::optional<std::uint16_t>> addresses;
  for (const PortChoice& c : wanted) {
    bases.push_back(read_base(c.device));
    addresses.push_back(c.address);
  }
  const std::vector<std::uint16_t> mapped = map_ports(bases, addresses);
  for (std::size_t n = 0; n < wanted.size(); ++n) {
    PortReport r{wanted[n].device, bases[n], mapped[n], false, {}};
    if (mapped[n] == 0)
      r.problem = unreachable_problem(r.device, wanted[n].address);
    else
      claim(r);
    reports_.push_back(r);
  }
}

void PpdevPorts::claim(PortReport& r) {
  const int fd = ::open(r.device.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    r.problem = describe_port_problem(r.device, errno);
    return;
  }
  if (const int err = claim_within_limit(fd)) {
    r.problem = describe_port_problem(r.device, err);
    ::close(fd);  // closing unregisters what the claim registered
    return;
  }
  int forward = 0;
  ::ioctl(fd, PPDATADIR, &forward);
  r.claimed = true;
  ports_.push_back(Port{r.device, r.address, fd});
}

std::vector<std::string> PpdevPorts::problems() const {
  std::vector<std::string> all = general_problems_;
  for (const PortReport& r : reports_)
    if (!r.problem.empty()) all.push_back(r.problem);
  return all;
}

PpdevPorts::~PpdevPorts() {
  for (const Port& p : ports_) {
    if (p.fd < 0) continue;
    ::ioctl(p.fd, PPRELEASE);
    ::close(p.fd);
  }
}

PpdevPorts::Port* PpdevPorts::port_at(std::uint16_t address, int* offset) {
  for (Port& p : ports_) {
    if (p.fd >= 0 && address >= p.address && address <= p.address + kControlOffset) {
      *offset = address - p.address;
      return &p;
    }
  }
  return nullptr;
}

void PpdevPorts::fail(const Port& p, int err) {
  if (!failure_) failure_ = p.device + ": " + std::strerror(err);
}

std::uint8_t PpdevPorts::in(std::uint16_t address) {
  int offset = 0;
  Port* p = port_at(address, &offset);
  if (!p || failure_) return 0xFF;
  unsigned char v = 0xFF;
  static constexpr unsigned long kRead[] = {PPRDATA, PPRSTATUS, PPRCONTROL};
  if (::ioctl(p->fd, kRead[offset], &v) != 0) {
    fail(*p, errno);
    return 0xFF;
  }
  return v;
}

void PpdevPorts::out(std::uint16_t address, std::uint8_t value) {
  int offset = 0;
  Port* p = port_at(address, &offset);
  if (!p || offset == kStatusOffset || failure_) return;  // the status register is read-only
  unsigned char v = value;
  if (::ioctl(p->fd, offset == kDataOffset ? PPWDATA : PPWCONTROL, &v) != 0) fail(*p, errno);
}

}  // namespace platform
