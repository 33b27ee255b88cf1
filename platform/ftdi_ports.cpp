#include "platform/ftdi_ports.h"

#include <ftdi.h>

#include "platform/port_addresses.h"

namespace platform {

namespace {

// Until the back end is built: every access fails, and says so.
class Unbuilt : public PortIo {
 public:
  std::uint8_t in(std::uint16_t) override { return 0xFF; }
  void out(std::uint16_t, std::uint8_t) override {}
  bool reaches(std::uint16_t address) const override { return address == kFirstPortBase; }
  std::optional<std::string> failure() const override { return "FTDI back end not built yet"; }
};

}  // namespace

std::unique_ptr<PortIo> open_ftdi_ports(const std::string&, const LineMap&) { return std::make_unique<Unbuilt>(); }

}  // namespace platform
