#include "platform/ppdev_ports.h"

#include <fcntl.h>
#include <glob.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

std::string describe_port_problem(const std::string& device, int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return device + ": permission denied; the user needs access to " + device + " (the lp group or a udev rule)";
    case EBUSY: return device + ": in use by another program";
    case ENOENT: return device + ": no such device; are the parport_pc and ppdev modules loaded?";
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

PpdevPorts::PpdevPorts(std::vector<std::string> devices) {
  if (devices.empty()) {
    glob_t found{};
    if (::glob("/dev/parport[0-9]*", 0, nullptr, &found) == 0)
      for (std::size_t n = 0; n < found.gl_pathc; ++n) devices.emplace_back(found.gl_pathv[n]);
    ::globfree(&found);
    if (devices.empty())
      problems_.push_back("no parallel port found (/dev/parport*); are the parport_pc and ppdev modules loaded?");
  }
  for (const std::string& d : devices) open_one(d);
}

void PpdevPorts::open_one(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    problems_.push_back(describe_port_problem(device, errno));
    return;
  }
  if (::ioctl(fd, PPEXCL) != 0 || ::ioctl(fd, PPCLAIM) != 0) {
    problems_.push_back(describe_port_problem(device, errno));
    ::close(fd);
    return;
  }
  int forward = 0;
  ::ioctl(fd, PPDATADIR, &forward);

  std::ifstream base_file(base_addr_file(device));
  std::stringstream text;
  text << base_file.rdbuf();
  const std::uint16_t base = parse_base_address(text.str());
  if (base == 0) {
    problems_.push_back(device + ": its I/O address is unknown (" + base_addr_file(device) + " unreadable)");
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
    return;
  }
  ports_.push_back(Port{device, base, fd});
}

PpdevPorts::~PpdevPorts() {
  for (const Port& p : ports_) {
    ::ioctl(p.fd, PPRELEASE);
    ::close(p.fd);
  }
}

PpdevPorts::Port* PpdevPorts::port_at(std::uint16_t address, int* offset) {
  for (Port& p : ports_) {
    if (address >= p.base && address <= p.base + 2) {
      *offset = address - p.base;
      return &p;
    }
  }
  return nullptr;
}

std::uint8_t PpdevPorts::in(std::uint16_t address) {
  int offset = 0;
  Port* p = port_at(address, &offset);
  if (!p) return 0xFF;
  unsigned char v = 0xFF;
  static constexpr unsigned long kRead[] = {PPRDATA, PPRSTATUS, PPRCONTROL};
  if (::ioctl(p->fd, kRead[offset], &v) != 0) return 0xFF;
  return v;
}

void PpdevPorts::out(std::uint16_t address, std::uint8_t value) {
  int offset = 0;
  Port* p = port_at(address, &offset);
  if (!p || offset == 1) return;  // the status register is read-only
  unsigned char v = value;
  ::ioctl(p->fd, offset == 0 ? PPWDATA : PPWCONTROL, &v);
}

}  // namespace platform
