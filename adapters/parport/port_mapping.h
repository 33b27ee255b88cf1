// Which real port the program reaches at which of the three port bases: the
// rule, apart from the driver calls that carry it out.
//
// Explicit addresses (`--port DEV=ADDR`) are given first; then a port whose
// physical base is one of the three keeps it; then the others take the next
// free one, in /dev/parportN order. A port left without one is not
// reachable, and says why and how to reach it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapters/port_diagnosis.h"

namespace platform {

// Where each port is reached: explicit addresses first, then a legacy base
// keeps its address, then the rest take the next free one in order. 0 for a
// port left without one. `bases` and `explicit_addresses` go by port.
std::vector<std::uint16_t> map_ports(const std::vector<std::uint16_t>& bases,
                                     const std::vector<std::optional<std::uint16_t>>& explicit_addresses);

// The problem of `device`, asked for at `explicit_address` or at none, that
// map_ports() gave no address: why, and the --port that reaches it.
PortDiagnosis unreachable_problem(const std::string& device, std::optional<std::uint16_t> explicit_address);

}  // namespace platform
