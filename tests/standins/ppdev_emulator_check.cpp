// The ppdev stand-in keeps the kernel's rules (drivers/char/ppdev.c), so
// that what passes on it would pass on a real port: run under the stand-in
// with one adapter port with lp registered, one port held by another
// program, and one held exclusively by another program. Exit status 0 when
// every rule holds.
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int failures = 0;

void expect(bool ok, const char* rule) {
  if (!ok) {
    std::printf("FAIL: %s (errno %s)\n", rule, std::strerror(errno));
    ++failures;
  }
}

extern "C" void wake(int) {}

// Who holds the port, as the kernel's devices/active names it.
std::string holder(int port) {
  std::ifstream in("/proc/sys/dev/parport/parport" + std::to_string(port) + "/devices/active");
  std::string name;
  in >> name;
  return name;
}

}  // namespace

int main() {
  unsigned char reg = 0;
  int fd = open("/dev/parport0", O_RDWR);
  expect(fd >= 0, "open of /dev/parport0");
  expect(ioctl(fd, PPRSTATUS, &reg) == -1 && errno == EINVAL, "a register ioctl before PPCLAIM is EINVAL");
  unsigned int modes = 0;
  expect(ioctl(fd, PPGETMODES, &modes) == 0 && (modes & PARPORT_MODE_PCSPP), "PPGETMODES needs no claim");
  expect(ioctl(fd, PPEXCL) == 0, "PPEXCL before the claim is taken");
  expect(ioctl(fd, PPCLAIM) == -1 && errno == ENXIO, "PPEXCL then PPCLAIM with lp registered is ENXIO");
  close(fd);

  fd = open("/dev/parport0", O_RDWR);
  expect(holder(0) == "none", "devices/active names none while nobody holds the port");
  expect(ioctl(fd, PPCLAIM) == 0, "a shared PPCLAIM with lp registered succeeds");
  expect(holder(0) == "ppdev0", "devices/active names ppdev0 while this program holds the port");
  expect(ioctl(fd, PPCLAIM) == -1 && errno == EINVAL, "a second PPCLAIM is EINVAL");
  expect(ioctl(fd, PPEXCL) == -1 && errno == EINVAL, "PPEXCL after a shared registration is EINVAL");
  reg = 0x02;
  expect(ioctl(fd, PPWDATA, &reg) == 0 && ioctl(fd, PPRSTATUS, &reg) == 0 && (reg & 0x10),
         "the adapter loops data bit 1 back to status bit 4");
  expect(ioctl(fd, PPRELEASE) == 0, "PPRELEASE of a claimed port");
  expect(holder(0) == "none", "devices/active names none again after PPRELEASE");
  expect(ioctl(fd, PPRDATA, &reg) == -1 && errno == EINVAL, "a register ioctl after PPRELEASE is EINVAL");
  close(fd);

  // The held port: PPCLAIM sleeps until a signal ends it with EINTR.
  struct sigaction sa {};
  sa.sa_handler = wake;
  sigaction(SIGALRM, &sa, nullptr);
  itimerval t{};
  t.it_value.tv_usec = 200'000;
  setitimer(ITIMER_REAL, &t, nullptr);
  fd = open("/dev/parport1", O_RDWR);
  expect(holder(1) == "ppdev1", "devices/active names the other ppdev program");
  expect(ioctl(fd, PPCLAIM) == -1 && errno == EINTR, "PPCLAIM on a held port sleeps until a signal, then EINTR");
  close(fd);

  fd = open("/dev/parport2", O_RDWR);
  expect(ioctl(fd, PPCLAIM) == -1 && errno == ENXIO, "PPCLAIM on a port held exclusively by another is ENXIO");
  close(fd);

  expect(open("/dev/parport7", O_RDWR) == -1 && errno == ENOENT, "a port that does not exist is ENOENT");
  if (failures == 0) std::printf("ppdev stand-in: every rule holds\n");
  return failures == 0 ? 0 : 1;
}
