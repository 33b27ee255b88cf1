#include "adapters/parport/port_mapping.h"

#include "adapters/port_addresses.h"
#include "platform/hex_text.h"

namespace platform {

namespace {

constexpr int kSlots = static_cast<int>(std::size(kPortBases));

struct Slots {
  bool taken[kSlots] = {};

  // Gives `port` the base in `slot` if the slot is free.
  void give(std::uint16_t& port, int slot) {
    if (slot < 0 || taken[slot]) return;
    port = kPortBases[slot];
    taken[slot] = true;
  }
  int first_free() const {
    for (int s = 0; s < kSlots; ++s)
      if (!taken[s]) return s;
    return -1;
  }
};

}  // namespace

std::vector<std::uint16_t> map_ports(const std::vector<std::uint16_t>& bases,
                                     const std::vector<std::optional<std::uint16_t>>& explicit_addresses) {
  std::vector<std::uint16_t> mapped(bases.size(), 0);
  Slots slots;
  for (std::size_t n = 0; n < bases.size(); ++n)
    if (explicit_addresses[n]) slots.give(mapped[n], port_slot(*explicit_addresses[n]));
  for (std::size_t n = 0; n < bases.size(); ++n)
    if (!mapped[n] && !explicit_addresses[n]) slots.give(mapped[n], port_slot(bases[n]));
  for (std::size_t n = 0; n < bases.size(); ++n)
    if (!mapped[n] && !explicit_addresses[n]) slots.give(mapped[n], slots.first_free());
  return mapped;
}

PortDiagnosis unreachable_problem(const std::string& device, std::optional<std::uint16_t> explicit_address) {
  const std::string why = explicit_address
                              ? hex_address(*explicit_address) + " is taken or not one of " + port_bases_text(", ")
                              : all_port_bases_text() + " are taken by other ports";
  // An explicit address is given before every other port's.
  const std::string reach = "; reach it with --port " + device + "=" + hex_address(kFirstPortBase) +
                            ", or another of " + any_port_base_text();
  return diagnose(PortProblem::kUnreachable, device, {{}, {}, why + reach});
}

}  // namespace platform
