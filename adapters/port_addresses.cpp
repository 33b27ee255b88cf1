#include "adapters/port_addresses.h"

#include "platform/hex_text.h"
#include "platform/numbers.h"

namespace platform {

std::optional<std::uint16_t> parse_port_address(const char* text) {
  const auto v = parse_number(text, 0xFFFF);
  if (!v || *v > 0xFFFF || !platform::is_port_base(static_cast<std::uint16_t>(*v))) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

std::string port_bases_text(std::string_view last_separator) {
  std::string text;
  for (std::size_t n = 0; n < std::size(kPortBases); ++n) {
    if (n > 0) text += n + 1 == std::size(kPortBases) ? last_separator : std::string_view(", ");
    text += hex_address(kPortBases[n]);
  }
  return text;
}

std::string all_port_bases_text() { return port_bases_text(" and "); }

std::string any_port_base_text() { return port_bases_text(" or "); }

}  // namespace platform
