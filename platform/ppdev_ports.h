// Real parallel ports through the kernel's ppdev driver.
//
// Each /dev/parportN is claimed exclusively and stands at the I/O address of
// its base (from /proc/sys/dev/parport/parportN/base-addr), so that the
// program reaches it at 0x378, 0x278 or 0x3BC as on a PC. Data, status and
// control registers are reached at base, base + 1 and base + 2. Every other
// address, the interrupt controller's included, is not sent anywhere: it
// reads 0xFF and writes are dropped, since the operating system owns it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"

namespace platform {

class PpdevPorts : public PortIo {
 public:
  // Opens and claims each device; an empty list means every /dev/parportN.
  explicit PpdevPorts(std::vector<std::string> devices);
  PpdevPorts(const PpdevPorts&) = delete;
  PpdevPorts& operator=(const PpdevPorts&) = delete;
  ~PpdevPorts() override;  // releases every claimed port

  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;

  // One line for each port that could not be used, naming it and saying why.
  const std::vector<std::string>& problems() const { return problems_; }
  std::size_t claimed() const { return ports_.size(); }

 private:
  struct Port {
    std::string device;
    std::uint16_t base;
    int fd;
  };
  Port* port_at(std::uint16_t address, int* offset);
  void open_one(const std::string& device);

  std::vector<Port> ports_;
  std::vector<std::string> problems_;
};

// One line naming the device and why it cannot be used, from the errno of
// opening or claiming it.
std::string describe_port_problem(const std::string& device, int err);

// The base address in the text of /proc/sys/dev/parport/parportN/base-addr
// ("888\t1912"); 0 if there is none.
std::uint16_t parse_base_address(const std::string& text);

}  // namespace platform
