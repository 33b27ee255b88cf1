// The adapter on an FTDI USB adapter (FT232H, FT2232H, FT232R), through
// libftdi1.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/adapter_lines.h"
#include "adapters/backends.h"
#include "adapters/port_diagnosis.h"
#include "platform/services.h"

namespace platform {

// The ports of the adapter wired to the FTDI device that `description`
// names (a libftdi description: i:VID:PID[:INDEX], s:VID:PID:SERIAL,
// d:BUS/DEV; empty: the first FT232H, FT2232H (interface A) or FT232R
// found), its pins as `lines` says (ADBUS0-7 as 0-7, ACBUS0-7 as 8-15).
// An i: or s: description of a vendor other than FTDI's is refused before
// anything is opened unless `any_vendor` (the description's suffix
// kOtherVendorSuffix, taken off by --ftdi).
inline constexpr const char* kOtherVendorSuffix = ",other-vendor";
// d:BUS/DEV opens only a device with FTDI's own IDs, so the suffix means
// nothing after it: the usage error that says so.
inline constexpr const char* kOtherVendorByBus =
    "a d:BUS/DEV description opens only a device with FTDI's own IDs, so ,other-vendor means nothing after it; a "
    "device under another vendor's ID is named by i:VID:PID,other-vendor or s:VID:PID:SERIAL,other-vendor";
// Whether `description` names its device by bus and address (d:BUS/DEV).
bool names_by_bus(const std::string& description);
// The refusal of an i: or s: `description` of a vendor other than FTDI's
// without `any_vendor`, as the device's opening would say it; nullopt when
// it would open.
std::optional<std::string> ftdi_vendor_refusal(const std::string& description, bool any_vendor);
std::unique_ptr<PortIo> open_ftdi_ports(const std::string& description, const LineMap& lines, bool any_vendor);

// The FTDI devices the adapter can be wired to, from the chip table.
std::vector<UsbDevice> ftdi_usb_devices();

// Why `description` is not one libftdi can read as a whole (d:1/2/3 it
// would read as d:1/2), for the usage error; nullopt when it is. The empty
// description (the first found) is one.
std::optional<std::string> ftdi_description_problem(const std::string& description);
// Why `lines` names a pin an FTDI device does not have, for the usage
// error; nullopt when it names none.
std::optional<std::string> ftdi_pins_problem(const LineMap& lines);

// Why the device of `ports` (as open_ftdi_ports made them) failed, as the
// FTDI problems table names it; nullopt while it has not, or for other ports.
std::optional<PortDiagnosis> ftdi_problem(PortIo& ports);

// One interface of an FTDI device plugged in, as `ports` lists it: each is
// opened and closed again to know whether it can be used.
struct FtdiReport {
  std::string type;  // "FT232H", "FT2232H", "FT232R"; empty: a type the adapter cannot use
  int vid = 0, pid = 0;
  std::string serial;  // empty when it could not be read
  int bus = 0, address = 0;
  char interface = 'A';
  bool may_open = false;
  // The kernel's serial driver (ftdi_sio) has the interface: --ftdi takes
  // it over for the run, and it has it back after.
  bool serial_driver = false;
  std::optional<PortDiagnosis> problem;  // why it cannot be used
};
std::vector<FtdiReport> list_ftdi_devices();

}  // namespace platform
