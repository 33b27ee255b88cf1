// A stand-in for the kernel's ppdev driver, preloaded under the unmodified
// program (LD_PRELOAD), so that the real-port path runs end to end on a
// machine without a parallel port. It follows drivers/char/ppdev.c:
//
// - open() of /dev/parportN only sets up; nothing is registered yet;
// - PPEXCL asks for exclusive registration at the first PPCLAIM, which then
//   fails with ENXIO while another driver (lp) is registered on the port;
// - PPEXCL by another program makes every later registration (our first
//   PPCLAIM) fail with ENXIO;
// - PPCLAIM sleeps while another holder has the port, and a signal ends the
//   sleep with EINTR; a second PPCLAIM is EINVAL;
// - every register ioctl before PPCLAIM is EINVAL; PPGETMODES is not one;
// - close() releases and unregisters.
//
// Behind each port: nothing, a printer, or the programming adapter with the
// pager's 93C66 (the virtual bench's chip model) on real time. What the
// kernel shows of each port is in /proc/sys/dev/parport/parportN: base-addr,
// modes, irq, dma, and devices/active (the holder: "none", "lp0" while the
// printer driver prints, "ppdevN" while a ppdev program holds it, this
// program included).
//
// Configuration, from the environment:
//   KM7704_PPDEV_PORTS  ports separated by ';', each "N:option,option...":
//                       base=ADDR (hex with 0x, or decimal), adapter,
//                       printer, nopager, lp (lp registered), busy (held
//                       by another ppdev program), printing (lp holds it
//                       with a job on it), exclusive (another program
//                       registered exclusively), noppdev (the port is in
//                       /proc but ppdev is not loaded: no /dev/parportN),
//                       modes=A+B (the modes file, '+' for ','), irq=N,
//                       dma=N, eacces (open refused),
//                       failafter=N (register ioctls fail with ENODEV
//                       after N of them), removedafter=N (after N
//                       register ioctls the port is gone but they still
//                       succeed, as the parport core answers for a removed
//                       port: reads give 0x00, writes do nothing),
//                       cardgoneafter=N (the same for a PCIe card that is
//                       gone: reads give 0xFF), removedfile=PATH and
//                       cardgonefile=PATH (the same once PATH exists)
//   KM7704_PPDEV_PAGER  the pager's 256 words in the pager-file format:
//                       read at the first open, written at each close
//   KM7704_PPDEV_LINES  the chip's record of the line changes no instruction
//                       makes, a line at each close (tests/standins/standin.h)
//   KM7704_PPDEV_WRITE_CYCLE_US  the pager's write cycle (default: the bench chip's, bench::kWriteCycleNs)
//   KM7704_PPDEV_CLAIMS  a file that gets a line at each claim and release
//                       of this program: "MS claim N" / "MS release N", MS
//                       the monotonic time in milliseconds
//   KM7704_PPDEV_USBLP   set: a USB printer cable, /dev/usb/lp0, is there
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/pager_file.h"
#include "bench/adapter.h"
#include "bench/eeprom_93c66.h"
#include "tests/standins/standin.h"

namespace {

enum class Device { kNone, kPrinter, kAdapter };

struct EmulatedPort {
  int number = 0;
  unsigned base = 0x378;
  Device device = Device::kNone;
  bool pager = true;
  bool lp = false;
  bool busy = false;
  bool printing = false;
  bool exclusive = false;
  bool noppdev = false;
  bool eacces = false;
  std::string modes = "PCSPP,TRISTATE";
  int irq = -1;
  int dma = -1;
  bool claimed = false;  // by this program
  std::optional<long> fail_after;
  std::optional<long> gone_after;  // register ioctls before the port goes away
  std::string gone_file;           // the port is gone once this file exists
  std::uint8_t gone_reads = 0x00;  // what every register reads once it has
  // Registers.
  std::uint8_t data = 0;
  std::uint8_t control = 0x0C;
  long accesses = 0;
};

// One open file of a /dev/parportN.
struct OpenDevice {
  EmulatedPort* port;
  bool exclusive = false;
  bool registered = false;
  bool claimed = false;
};

struct Emulator {
  std::vector<std::unique_ptr<EmulatedPort>> ports;
  std::map<int, OpenDevice> open_devices;
  testing_support::StandinPager pager;
  bench::Eeprom93C66& chip = pager.chip;
  EmulatedPort* pager_port = nullptr;
  std::string claims_file;
  bool usblp = false;

  Emulator() {
    for (const testing_support::StandinEntry& entry : testing_support::standin_entries("KM7704_PPDEV_PORTS")) {
      auto p = std::make_unique<EmulatedPort>();
      p->number = entry.number;
      for (const std::string& o : entry.options) {
        if (o.rfind("base=", 0) == 0) p->base = static_cast<unsigned>(std::strtoul(o.c_str() + 5, nullptr, 0));
        if (o == "adapter") p->device = Device::kAdapter;
        if (o == "printer") p->device = Device::kPrinter;
        if (o == "nopager") p->pager = false;
        if (o == "lp") p->lp = true;
        if (o == "busy") p->busy = true;
        if (o == "printing") p->printing = p->lp = true;
        if (o == "exclusive") p->exclusive = true;
        if (o == "noppdev") p->noppdev = true;
        if (o.rfind("modes=", 0) == 0) {
          p->modes = o.substr(6);
          for (char& c : p->modes)
            if (c == '+') c = ',';
        }
        if (o.rfind("irq=", 0) == 0) p->irq = std::atoi(o.c_str() + 4);
        if (o.rfind("dma=", 0) == 0) p->dma = std::atoi(o.c_str() + 4);
        if (o == "eacces") p->eacces = true;
        if (o.rfind("failafter=", 0) == 0) p->fail_after = std::atol(o.c_str() + 10);
        if (o.rfind("removedafter=", 0) == 0) p->gone_after = std::atol(o.c_str() + 13);
        if (o.rfind("removedfile=", 0) == 0) p->gone_file = o.substr(12);
        if (o.rfind("cardgonefile=", 0) == 0) {
          p->gone_file = o.substr(13);
          p->gone_reads = 0xFF;
        }
        if (o.rfind("cardgoneafter=", 0) == 0) {
          p->gone_after = std::atol(o.c_str() + 14);
          p->gone_reads = 0xFF;
        }
      }
      if (!pager_port && p->device == Device::kAdapter && p->pager) pager_port = p.get();
      ports.push_back(std::move(p));
    }
    pager.configure("KM7704_PPDEV");
    claims_file = testing_support::standin_setting("KM7704_PPDEV_CLAIMS");
    usblp = std::getenv("KM7704_PPDEV_USBLP") != nullptr;
  }

  EmulatedPort* find(int number) {
    for (auto& p : ports)
      if (p->number == number) return p.get();
    return nullptr;
  }

  void claimed(EmulatedPort& p, bool now);
};

Emulator& emulator() {
  static Emulator e;
  return e;
}

using testing_support::fail;
using testing_support::monotonic_ns;
using testing_support::real;

void Emulator::claimed(EmulatedPort& p, bool now) {
  p.claimed = now;
  if (claims_file.empty()) return;
  testing_support::append_line(claims_file, std::to_string(testing_support::monotonic_ms()) +
                                                (now ? " claim " : " release ") + std::to_string(p.number) + "\n");
}

// The port number in "/dev/parportN"; -1 if not one.
int device_number(const char* path) {
  int n = -1;
  char tail = 0;
  if (std::sscanf(path, "/dev/parport%d%c", &n, &tail) == 1) return n;
  return -1;
}

// The files the kernel shows of a port, under /proc/sys/dev/parport/parportN.
const char* const kProcFiles[] = {"base-addr", "modes", "irq", "dma", "devices/active"};

// The port number and the file of "/proc/sys/dev/parport/parportN/FILE"; -1 if not one.
int proc_file_number(const char* path, std::string* file) {
  int n = -1;
  int end = 0;
  if (std::sscanf(path, "/proc/sys/dev/parport/parport%d/%n", &n, &end) != 1 || end == 0) return -1;
  for (const char* f : kProcFiles)
    if (std::strcmp(path + end, f) == 0) {
      *file = f;
      return n;
    }
  return -1;
}

// Who holds the port, as devices/active names it.
std::string holder_of(const EmulatedPort& p) {
  if (p.claimed || p.busy) return "ppdev" + std::to_string(p.number);
  if (p.printing) return "lp" + std::to_string(p.number);
  return "none";
}

// A file holding the kernel's text for one of the port's files: base-addr
// is "BASE\tBASE+0x400\n".
int proc_file(const EmulatedPort& p, const std::string& file) {
  const int fd = memfd_create(file.c_str(), MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::string text;
  if (file == "base-addr") text = std::to_string(p.base) + "\t" + std::to_string(p.base + 0x400);
  if (file == "modes") text = p.modes;
  if (file == "irq") text = std::to_string(p.irq);
  if (file == "dma") text = std::to_string(p.dma);
  if (file == "devices/active") text = holder_of(p);
  text += "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// The path's emulated file, opened: the fd, or -1 with errno; nullopt when
// the path is not one the emulator stands in for.
std::optional<int> open_emulated(const char* path, int flags) {
  Emulator& e = emulator();
  std::string file;
  if (const int n = proc_file_number(path, &file); n >= 0) {
    const EmulatedPort* p = e.find(n);
    if (!p) {
      errno = ENOENT;
      return -1;
    }
    return proc_file(*p, file);
  }
  const int n = device_number(path);
  if (n < 0) return std::nullopt;
  EmulatedPort* p = e.find(n);
  if (!p || p->noppdev) {
    errno = ENOENT;
    return -1;
  }
  if (p->eacces) {
    errno = EACCES;
    return -1;
  }
  const int fd = real<int (*)(const char*, int, ...)>("open")("/dev/null", (flags & O_CLOEXEC) | O_RDWR);
  if (fd < 0) return fd;
  e.pager.load();
  e.open_devices[fd] = OpenDevice{p};
  return fd;
}

std::uint8_t status_of(const EmulatedPort& p) {
  Emulator& e = emulator();
  switch (p.device) {
    case Device::kNone: return 0x7F;     // open inputs
    case Device::kPrinter: return 0xDF;  // on line, selected, not busy
    case Device::kAdapter:
      return bench::adapter_status(p.data, &p == e.pager_port ? e.chip.data_out(monotonic_ns()) : true);
  }
  return 0xFF;
}

int register_access(OpenDevice& d, unsigned long request, void* arg) {
  EmulatedPort& p = *d.port;
  if (!d.claimed) return fail(EINVAL);  // "claim the port first"
  if (p.fail_after && p.accesses >= *p.fail_after) return fail(ENODEV);
  ++p.accesses;
  auto* reg = static_cast<unsigned char*>(arg);
  if ((p.gone_after && p.accesses > *p.gone_after) ||
      (!p.gone_file.empty() && access(p.gone_file.c_str(), F_OK) == 0)) {
    switch (request) {
      case PPRDATA:
      case PPRSTATUS:
      case PPRCONTROL: *reg = p.gone_reads; return 0;
      case PPWCONTROL:
      case PPWDATA:
      case PPDATADIR: return 0;
      default: return fail(EINVAL);
    }
  }
  switch (request) {
    case PPRDATA: *reg = p.data; return 0;
    case PPRSTATUS: *reg = status_of(p); return 0;
    case PPRCONTROL: *reg = p.control; return 0;
    case PPWCONTROL: p.control = *reg; return 0;
    case PPWDATA:
      p.data = *reg;
      if (&p == emulator().pager_port) bench::drive_chip(emulator().chip, p.data, monotonic_ns());
      return 0;
    case PPDATADIR: return 0;
    default: return fail(EINVAL);
  }
}

int device_ioctl(OpenDevice& d, unsigned long request, void* arg) {
  switch (request) {
    case PPEXCL:
      if (d.registered) return d.exclusive ? 0 : fail(EINVAL);
      d.exclusive = true;
      return 0;
    case PPGETMODES:  // the port's modes, without a claim
      *static_cast<unsigned int*>(arg) = PARPORT_MODE_PCSPP;
      return 0;
    case PPCLAIM:
      if (d.claimed) return fail(EINVAL);  // "you've already got it"
      if (!d.registered) {
        if (d.exclusive && d.port->lp) return fail(ENXIO);  // another driver is registered
        if (d.port->exclusive) return fail(ENXIO);          // another holds the port exclusively
        d.registered = true;
      }
      if (d.port->busy || d.port->printing) {
        // parport_claim_or_block: asleep until the holder lets go, or a signal.
        for (;;) {
          timespec forever{3600, 0};
          if (nanosleep(&forever, nullptr) != 0 && errno == EINTR) return fail(EINTR);
        }
      }
      d.claimed = true;
      emulator().claimed(*d.port, true);
      return 0;
    case PPRELEASE:
      if (!d.claimed) return fail(EINVAL);
      d.claimed = false;
      emulator().claimed(*d.port, false);
      return 0;
    default: return register_access(d, request, arg);
  }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  va_end(ap);
  if (const auto fd = open_emulated(path, flags)) return *fd;
  return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  va_end(ap);
  if (const auto fd = open_emulated(path, flags)) return *fd;
  return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  va_end(ap);
  if (path[0] == '/')
    if (const auto fd = open_emulated(path, flags)) return *fd;
  return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

FILE* fopen64(const char* path, const char* how) {
  if (std::string file; proc_file_number(path, &file) >= 0) {
    const auto fd = open_emulated(path, O_RDONLY);
    return fd && *fd >= 0 ? fdopen(*fd, "r") : nullptr;
  }
  return real<FILE* (*)(const char*, const char*)>("fopen64")(path, how);
}

FILE* fopen(const char* path, const char* how) {
  if (std::string file; proc_file_number(path, &file) >= 0) {
    const auto fd = open_emulated(path, O_RDONLY);
    return fd && *fd >= 0 ? fdopen(*fd, "r") : nullptr;
  }
  return real<FILE* (*)(const char*, const char*)>("fopen")(path, how);
}

int close(int fd) {
  Emulator& e = emulator();
  if (const auto it = e.open_devices.find(fd); it != e.open_devices.end()) {
    if (it->second.claimed) e.claimed(*it->second.port, false);
    e.open_devices.erase(it);  // released and unregistered with the file
    e.pager.save();
  }
  return real<int (*)(int)>("close")(fd);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  Emulator& e = emulator();
  if (const auto it = e.open_devices.find(fd); it != e.open_devices.end())
    return device_ioctl(it->second, request, arg);
  return real<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, arg);
}

// The device nodes (ports with ppdev), the ports the parport core has, and
// the USB printer cable.
int glob(const char* pattern, int flags, int (*errfunc)(const char*, int), glob_t* found) {
  Emulator& e = emulator();
  std::vector<std::string> paths;
  if (std::strcmp(pattern, "/dev/parport[0-9]*") == 0) {
    for (const auto& p : e.ports)
      if (!p->noppdev) paths.push_back("/dev/parport" + std::to_string(p->number));
  } else if (std::strcmp(pattern, "/proc/sys/dev/parport/parport[0-9]*") == 0) {
    for (const auto& p : e.ports) paths.push_back("/proc/sys/dev/parport/parport" + std::to_string(p->number));
  } else if (std::strcmp(pattern, "/dev/usb/lp[0-9]*") == 0) {
    if (e.usblp) paths.emplace_back("/dev/usb/lp0");
  } else {
    return real<int (*)(const char*, int, int (*)(const char*, int), glob_t*)>("glob")(pattern, flags, errfunc, found);
  }
  *found = glob_t{};
  if (paths.empty()) return GLOB_NOMATCH;
  found->gl_pathc = paths.size();
  found->gl_pathv = static_cast<char**>(std::calloc(paths.size() + 1, sizeof(char*)));
  for (std::size_t n = 0; n < paths.size(); ++n) found->gl_pathv[n] = strdup(paths[n].c_str());
  return 0;
}

}  // extern "C"
