// Where the program reaches the PC's parallel ports and the interrupt
// controller: the three port bases in the order the program looks at them,
// the offsets of each port's registers from its base, the interrupt
// controller's mask register and the line the start-up masks in it, and the
// list of bases as messages write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The bases, in the order detection tries them; the first is the port the
// program clears after start-up and after each transfer, whichever port
// holds the adapter.
inline constexpr std::uint16_t kPortBases[3] = {0x378, 0x278, 0x3BC};
inline constexpr std::uint16_t kFirstPortBase = kPortBases[0];

// Each port's registers, from its base.
inline constexpr std::uint16_t kDataOffset = 0;
inline constexpr std::uint16_t kStatusOffset = 1;   // read-only
inline constexpr std::uint16_t kControlOffset = 2;  // the last register of a port

constexpr std::uint16_t status_register(std::uint16_t base) { return static_cast<std::uint16_t>(base + kStatusOffset); }

// The interrupt controller's mask register, and the bit of the line the
// start-up masks in it (interrupt line 3).
inline constexpr std::uint16_t kPicMaskRegister = 0x21;
inline constexpr std::uint8_t kStartupIrqMask = 0x08;

// The position of `address` among kPortBases; -1 when it is not a base.
constexpr int port_slot(std::uint16_t address) {
  for (int s = 0; s < 3; ++s)
    if (kPortBases[s] == address) return s;
  return -1;
}
constexpr bool is_port_base(std::uint16_t address) { return port_slot(address) >= 0; }

// One of the three port bases, as a number of the command line
// (platform/numbers.h); nullopt for any other.
std::optional<std::uint16_t> parse_port_address(const char* text);

// The bases in order, separated by ", " and the last by `last_separator`:
// port_bases_text(" and ") is "0x378, 0x278 and 0x3BC".
std::string port_bases_text(std::string_view last_separator);
// "0x378, 0x278 and 0x3BC".
std::string all_port_bases_text();
// "0x378, 0x278 or 0x3BC".
std::string any_port_base_text();

}  // namespace platform
