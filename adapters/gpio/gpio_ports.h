// The adapter on a GPIO chip, through the kernel's GPIO character device.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/adapter_lines.h"
#include "adapters/port_diagnosis.h"
#include "platform/services.h"

namespace platform {

// The consumer name the program's line requests carry, as the line info
// of other programs shows them.
inline constexpr const char* kGpioConsumer = "km7704";

// The ports of the adapter wired to `chip` (/dev/gpiochipN) as `lines` says.
// A chip that cannot be used (no such chip, not a GPIO chip, permission,
// a line beyond it, a line another consumer holds at the first request) is
// told once by take_problem() and every access is void; a failure after the
// lines were had (the chip gone) is failure(), and fails the transfer.
std::unique_ptr<PortIo> open_gpio_ports(const std::string& chip, const LineMap& lines);

// Why the GPIO chip behind `ports` cannot be used, once: what take_problem()
// tells, with its code; nullopt when `ports` is no GPIO chip's or all is well.
std::optional<PortDiagnosis> take_gpio_problem(PortIo& ports);

// One line of a chip, as its line info shows it.
struct GpioLineReport {
  AdapterLine line;  // the adapter's line the map puts there
  int offset = 0;
  std::string name;                     // the chip's name for it ("GPIO23"); empty when it has none
  std::optional<std::string> consumer;  // who holds it; nullopt: free (or not known)
  bool known = false;                   // the line info could be read
};

// What the ports command says of one GPIO chip.
struct GpioChipReport {
  std::string device;  // /dev/gpiochipN
  std::string name;    // gpiochipN, as the kernel names it
  std::string label;   // the driver's label ("pinctrl-bcm2711")
  int lines = 0;
  bool opened = false;
  std::optional<PortDiagnosis> problem;   // why it cannot be opened or read
  std::vector<GpioLineReport> requested;  // the map's lines on this chip (those within it)
  NodeAccess access;
};

// Every /dev/gpiochipN in number order; `chip`: that one only. Lines are
// read (never requested) for the map's lines.
std::vector<GpioChipReport> gpio_chip_reports(const std::optional<std::string>& chip, const LineMap& lines);

}  // namespace platform
