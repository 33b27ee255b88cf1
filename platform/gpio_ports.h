// The adapter on a GPIO chip, through the kernel's GPIO character device.
#pragma once

#include <memory>
#include <string>

#include "platform/adapter_lines.h"
#include "platform/services.h"

namespace platform {

// The ports of the adapter wired to `chip` (/dev/gpiochipN) as `lines` says.
std::unique_ptr<PortIo> open_gpio_ports(const std::string& chip, const LineMap& lines);

}  // namespace platform
