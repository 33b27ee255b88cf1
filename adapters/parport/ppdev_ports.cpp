#include "adapters/parport/ppdev_ports.h"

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

#include "adapters/port_addresses.h"
#include "platform/hex_text.h"
#include "platform/monotonic_clock.h"
#include "platform/signals.h"

namespace platform {

namespace {

std::uint64_t monotonic_ms() { return monotonic_ns() / 1'000'000u; }

extern "C" void claim_alarm(int) {}

// PPCLAIM sleeps while another driver or program holds the port (and,
// in the kernel, holds ppdev's one lock for every port while it sleeps). A
// timer signal without SA_RESTART wakes it, first when the wait is to be
// told (`waiting` is called once) and then every 50 ms, until the limit or
// a stop request. Returns 0, or the errno: EBUSY when the limit passed.
int claim_within_limit(int fd, const std::function<void()>& waiting) {
  struct sigaction quiet {};
  quiet.sa_handler = claim_alarm;
  sigemptyset(&quiet.sa_mask);
  struct sigaction previous {};
  sigaction(SIGALRM, &quiet, &previous);
  itimerval timer{};
  timer.it_value.tv_usec = kClaimWaitNoteMs * 1000;
  timer.it_interval.tv_usec = 50'000;
  itimerval previous_timer{};
  setitimer(ITIMER_REAL, &timer, &previous_timer);
  const std::uint64_t start = monotonic_ms();
  bool told = false;
  int result = 0;
  for (;;) {
    if (::ioctl(fd, PPCLAIM) == 0) break;
    result = errno;
    if (result != EINTR) break;
    if (pending_signal() != 0) break;  // the user asked to stop
    const std::uint64_t waited = monotonic_ms() - start;
    if (waited >= static_cast<std::uint64_t>(kClaimLimitMs)) {
      result = EBUSY;
      break;
    }
    if (!told && waited >= static_cast<std::uint64_t>(kClaimWaitNoteMs)) {
      told = true;
      waiting();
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

// Who a claim waits for, in words.
std::string holder_text(const std::optional<std::string>& holder) {
  if (holder && holder->rfind("lp", 0) == 0) return "the printer driver (" + *holder + ")";
  if (holder && holder->rfind("ppdev", 0) == 0) return "another program through ppdev (" + *holder + ")";
  return "another driver or program";
}

}  // namespace

PpdevPorts::PpdevPorts(const std::vector<PortChoice>& choices) : named_(!choices.empty()) {
  std::vector<PortChoice> wanted = choices;
  for (PortChoice& c : wanted) c.device = device_path(c.device);
  if (wanted.empty()) {
    glob_t found{};
    if (::glob("/dev/parport[0-9]*", 0, nullptr, &found) == 0)
      for (std::size_t n = 0; n < found.gl_pathc; ++n) wanted.push_back({found.gl_pathv[n], std::nullopt});
    ::globfree(&found);
    std::stable_sort(wanted.begin(), wanted.end(), [](const PortChoice& a, const PortChoice& b) {
      return port_number(a.device) < port_number(b.device);
    });
    if (wanted.empty()) general_problem_ = diagnose_no_ports();
  }
  std::vector<std::uint16_t> bases;
  std::vector<std::optional<std::uint16_t>> addresses;
  for (const PortChoice& c : wanted) {
    PortReport r;
    r.device = c.device;
    r.kernel = kernel_port_info(c.device);
    r.base = r.kernel.base.value_or(0);
    r.access = node_access(c.device);
    bases.push_back(r.base);
    addresses.push_back(c.address);
    reports_.push_back(r);
  }
  const std::vector<std::uint16_t> mapped = map_ports(bases, addresses);
  for (std::size_t n = 0; n < wanted.size(); ++n) {
    PortReport& r = reports_[n];
    r.address = mapped[n];
    if (mapped[n] == 0) {
      r.problem = unreachable_problem(r.device, wanted[n].address);
      continue;
    }
    const int fd = ::open(r.device.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      r.problem = diagnose_error(r.device, errno);
      // A port that is not there is reached nowhere.
      if (r.problem->problem == PortProblem::kNoSuchPort || r.problem->problem == PortProblem::kNoDriver) r.address = 0;
      continue;
    }
    r.opened = true;
    // A question ppdev answers without a claim: whether this is its device,
    // for a port the parport core has.
    unsigned int modes = 0;
    if (::ioctl(fd, PPGETMODES, &modes) != 0) {
      r.problem = diagnose_error(r.device, errno);
      ::close(fd);
      continue;
    }
    ports_.push_back(Port{n, mapped[n], fd});
  }
}

PpdevPorts::~PpdevPorts() {
  for (Port& p : ports_) {
    give_back(p);
    ::close(p.fd);
  }
}

std::size_t PpdevPorts::usable() const {
  return static_cast<std::size_t>(
      std::count_if(ports_.begin(), ports_.end(), [this](const Port& p) { return !reports_[p.report].problem; }));
}

bool PpdevPorts::reaches(std::uint16_t address) const {
  return std::any_of(ports_.begin(), ports_.end(),
                     [&](const Port& p) { return p.address == address && !reports_[p.report].problem; });
}

std::vector<std::string> PpdevPorts::problems() const {
  std::vector<std::string> all;
  if (general_problem_) all.push_back(general_problem_->text);
  for (const PortReport& r : reports_)
    if (r.problem) all.push_back(r.problem->text);
  all.insert(all.end(), notes_.begin(), notes_.end());
  std::erase_if(all, [this](const std::string& line) { return std::ranges::find(told_, line) != told_.end(); });
  return all;
}

std::optional<std::string> PpdevPorts::take_problem() {
  const std::vector<std::string> untold = problems();
  if (untold.empty()) return std::nullopt;
  told_.push_back(untold.front());
  return untold.front();
}

std::optional<std::string> PpdevPorts::named_ports_text() const {
  if (!named_) return std::nullopt;
  std::vector<std::string> named;
  for (const Port& p : ports_)
    if (!reports_[p.report].problem)
      named.push_back(reports_[p.report].device + " (reached at " + hex_address(p.address) + ")");
  if (named.empty()) return std::nullopt;
  std::string text;
  for (std::size_t n = 0; n < named.size(); ++n)
    text += (n == 0 ? "" : n + 1 == named.size() ? " and " : ", ") + named[n];
  return text;
}

void PpdevPorts::note_wait(const Port& p) {
  const PortReport& r = reports_[p.report];
  const std::string line = r.device + ": waiting for the port, held by " + holder_text(port_holder(r.device)) +
                           " (at most " + std::to_string(kClaimLimitMs / 1000) + " s)";
  if (wait_hook_)
    wait_hook_(line);
  else if (std::ranges::find(notes_, line) == notes_.end())
    notes_.push_back(line);
}

bool PpdevPorts::hold(Port& p) {
  if (p.claimed) return true;
  PortReport& r = reports_[p.report];
  if (p.refused || r.problem || stopped_) return false;
  for (Port& other : ports_)
    if (&other != &p) give_back(other);  // one port at a time
  if (const int err = claim_within_limit(p.fd, [&] { note_wait(p); })) {
    p.refused = true;
    // A stop request ended the wait: no port is touched again, and the
    // command says it was stopped (the port itself is not at fault).
    if (pending_signal()) {
      stopped_ = true;
      return false;
    }
    const PortDiagnosis why = diagnose_error(r.device, err);
    if (!r.claimed) {
      r.problem = why;  // never had it: the port is not used this run
    } else if (!failure_) {
      failure_ = why.text;
      claim_failed_ = true;
    }
    return false;
  }
  if (!r.claimed) {
    int forward = 0;  // kept by the port's saved state from now on
    ::ioctl(p.fd, PPDATADIR, &forward);
  }
  r.claimed = true;
  p.claimed = true;
  if (claim_failed_) {  // that claim's transfer has been told; this one starts clean
    failure_.reset();
    claim_failed_ = false;
  }
  return true;
}

void PpdevPorts::give_back(Port& p) {
  p.refused = false;
  if (!p.claimed) return;
  ::ioctl(p.fd, PPRELEASE);
  p.claimed = false;
}

void PpdevPorts::release() {
  for (Port& p : ports_) give_back(p);
}

PpdevPorts::Port* PpdevPorts::port_at(std::uint16_t address, int* offset) {
  for (Port& p : ports_) {
    if (address >= p.address && address <= p.address + kControlOffset) {
      *offset = address - p.address;
      return &p;
    }
  }
  return nullptr;
}

void PpdevPorts::fail(const Port& p, int err) {
  if (!failure_) failure_ = reports_[p.report].device + ": " + std::strerror(err);
  claim_failed_ = false;
}

std::uint8_t PpdevPorts::in(std::uint16_t address) {
  int offset = 0;
  Port* p = port_at(address, &offset);
  if (!p || (adapter_base_ && p->address != *adapter_base_) || (failure_ && !claim_failed_) || !hold(*p)) return 0xFF;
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
  if (!p || offset == kStatusOffset || (adapter_base_ && p->address != *adapter_base_) ||
      (failure_ && !claim_failed_) || !hold(*p))
    return;  // status: read-only
  unsigned char v = value;
  if (::ioctl(p->fd, offset == kDataOffset ? PPWDATA : PPWCONTROL, &v) != 0) fail(*p, errno);
}

}  // namespace platform
