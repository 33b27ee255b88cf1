// The adapter on an FTDI USB adapter (FT232H, FT2232H, FT232R), through
// libftdi1.
#pragma once

#include <memory>
#include <string>

#include "platform/adapter_lines.h"
#include "platform/services.h"

namespace platform {

// The ports of the adapter wired to the FTDI device that `description`
// names (a libftdi description: i:VID:PID[:INDEX], s:VID:PID:SERIAL,
// d:BUS/DEV; empty: the first FT232H, FT2232H (interface A) or FT232R
// found), its pins as `lines` says (ADBUS0-7 as 0-7, ACBUS0-7 as 8-15).
std::unique_ptr<PortIo> open_ftdi_ports(const std::string& description, const LineMap& lines);

}  // namespace platform
