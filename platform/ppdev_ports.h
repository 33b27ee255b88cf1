// Real parallel ports through the kernel's ppdev driver.
//
// ppdev reaches a port's registers through its device node, so where the
// card sits among the I/O addresses does not matter: each port is mapped
// onto one of the three port bases the program looks at
// (platform/port_addresses.h), by the rule in platform/port_mapping.h, from
// its base in /proc/sys/dev/parport/parportN/base-addr or as
// `--port DEV=ADDR` chooses. Data, status and control registers are reached
// at the base and the offsets after it. Every other address, the interrupt
// controller's included, is not sent anywhere: it reads 0xFF and writes are
// dropped, since the operating system owns it.
//
// Each port is claimed for the whole run, shared as the kernel intends (not
// exclusively, so lp may stay loaded), and released on every way out. A
// claim that does not succeed within two seconds is given up. A register
// access that fails ends all access to the port: it is reported by
// failure(), and the transfer that met it fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/port_addresses.h"
#include "platform/port_mapping.h"
#include "platform/services.h"

namespace platform {

// The addresses a port can be reached at: the PC's port bases.
inline constexpr const auto& kReachableAddresses = kPortBases;

// A port the user named: --port DEV or --port DEV=ADDR.
struct PortChoice {
  std::string device;
  std::optional<std::uint16_t> address;
  bool operator==(const PortChoice&) const = default;
};

// What became of one port, for the ports command and for messages.
struct PortReport {
  std::string device;
  std::uint16_t base = 0;     // physical base; 0 when unknown
  std::uint16_t address = 0;  // where the program reaches it; 0: not mapped
  bool claimed = false;
  std::string problem;  // why it cannot be used; empty when claimed
};

class PpdevPorts : public PortIo {
 public:
  // Opens and claims each device; an empty list means every /dev/parportN.
  explicit PpdevPorts(const std::vector<PortChoice>& choices);
  PpdevPorts(const PpdevPorts&) = delete;
  PpdevPorts& operator=(const PpdevPorts&) = delete;
  ~PpdevPorts() override;  // releases every claimed port

  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;
  std::optional<std::string> failure() const override { return failure_; }

  // One line for each port that could not be used, naming it and saying why.
  std::vector<std::string> problems() const;
  const std::vector<PortReport>& reports() const { return reports_; }
  std::size_t claimed() const { return ports_.size(); }

 private:
  struct Port {
    std::string device;
    std::uint16_t address;
    int fd;
  };
  Port* port_at(std::uint16_t address, int* offset);
  void claim(PortReport& report);
  void fail(const Port& p, int err);

  std::vector<Port> ports_;
  std::vector<PortReport> reports_;
  std::vector<std::string> general_problems_;
  std::optional<std::string> failure_;
};

// One line naming the device and why it cannot be used, from the errno of
// opening or claiming it.
std::string describe_port_problem(const std::string& device, int err);

// The base address in the text of /proc/sys/dev/parport/parportN/base-addr
// ("888\t1912"); 0 if there is none.
std::uint16_t parse_base_address(const std::string& text);

}  // namespace platform
