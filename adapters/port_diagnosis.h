// What is wrong with a port, as the kernel shows it: each problem a port or
// an adapter can have, with its machine code and the line a technician
// reads (the rows every back end shares in adapters/port_diagnosis.cpp,
// each back end's own in its row of adapters/backends.h), and what the
// kernel says of a parallel port under /proc/sys/dev/parport/parportN (its
// base, modes, IRQ, DMA, and who holds it now) and of its device node
// (group, and whether this login is in it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

enum class PortProblem {
  kPermission,   // open refused: the user is not in the node's group
  kBusyPrinter,  // the printer driver holds the port with a job on it
  kBusyProgram,  // another ppdev program holds it
  kBusy,         // held, and the holder could not be told
  kExclusive,    // another program registered on it exclusively
  kNoPpdev,      // parport_pc has the port, ppdev is not loaded
  kNoDriver,     // no parallel port driver at all
  kNoSuchPort,   // the driver has ports, not this one; {detail}: the ones it has
  kUsbPrinter,   // a USB printer cable: not a port whose lines can be set
  kNotAPort,     // the device is not a parallel port
  kUnreachable,  // no address left to reach it at
  kOther,        // any other error, its text as the system gives it
  // A GPIO chip (--gpio):
  kGpioNoGroup,   // open refused, and the chip's node is root's alone
  kGpioNoChip,    // no such chip; the detail lists the chips there are
  kGpioNotAChip,  // the file is not a GPIO character device
  kGpioNoLine,    // a line of the map beyond the chip's lines
  kGpioLineBusy,  // a line of the map held by another consumer
  kGpioGone,      // the chip went away (unplugged, its driver unloaded)
  kGpioInUse,     // another km7704 run has the chip; {detail}: " (process N)" where it is known
  // FTDI USB adapters (adapters/ftdi/ftdi_ports.cpp).
  kFtdiNotFound,     // no such device; {detail}: what there is
  kFtdiBusy,         // the interface is claimed by a kernel driver or another program
  kFtdiPermission,   // the USB device node could not be opened
  kFtdiUnsupported,  // not an FT232H, FT2232H or FT232R, or pins it does not have; {detail}: why
  kFtdiUnplugged,    // the device open or found at an earlier transfer is gone at the next; {detail}: libftdi's text
  kFtdiGone,         // a transfer failed: the device went away; {detail}: libftdi's text
};

// A problem in a problems table: its machine code, and the line after
// "DEVICE: " with its remedy; {dev}, {holder}, {group} and {detail} are
// filled in. `absent`: the problem is that the machine has no device of the
// back end at all, which `ports` tells (with its remedy) only where no back
// end found a device of any kind. `reached_nothing`: a transfer that fails
// with the problem sent the device nothing at all (the device was gone
// before the transfer's first bytes went out), so no word its link counted
// as sent reached the pager.
struct ProblemRow {
  PortProblem problem;
  const char* code;
  const char* text;
  bool absent = false;
  bool reached_nothing = false;
};

// The row of `problem`: among the problems every back end may have, or a
// back end's own; nullptr when no table has it.
const ProblemRow* problem_row(PortProblem problem);
// The problems every back end may have (permission, any other error).
std::span<const ProblemRow> common_problems();

// A problem of one device: the machine code and the whole line, device first.
struct PortDiagnosis {
  PortProblem problem;
  std::string code;
  std::string text;
};

// What may be put into a problem's line besides the device.
struct ProblemDetails {
  std::string holder;  // devices/active of the port ("lp0", "ppdev0")
  std::string group;   // the device node's group
  std::string detail;  // kOther, kUnreachable, kFtdi*: the reason; kNoSuchPort: the ports there are
};

// The problem's line for `device`, from the table.
PortDiagnosis diagnose(PortProblem problem, const std::string& device, const ProblemDetails& details = {});

// The problem behind `err` of opening or claiming `device`, told apart by
// what the kernel shows of the port (its /proc folder, who holds it).
PortDiagnosis diagnose_error(const std::string& device, int err);

// /dev/parportN for "parportN"; any other name as it is.
std::string device_path(const std::string& name);

// What the kernel shows of the port behind /dev/parportN; each nullopt
// when it cannot be read.
struct KernelPortInfo {
  std::optional<std::uint16_t> base;
  std::optional<std::string> modes;   // "PCSPP,TRISTATE,EPP"
  std::optional<int> irq;             // -1: the port uses none
  std::optional<int> dma;             // -1: the port uses none
  std::optional<std::string> holder;  // "none", "lp0", "ppdev0"
};
KernelPortInfo kernel_port_info(const std::string& device);
// The base address in the text of /proc/sys/dev/parport/parportN/base-addr
// ("888\t1912"); 0 if there is none.
std::uint16_t parse_base_address(const std::string& text);
// Who holds the port now (devices/active), nullopt when it cannot be read.
std::optional<std::string> port_holder(const std::string& device);
// Whether parport knows the port behind `device` (its /proc folder exists).
bool parport_knows(const std::string& device);

// The device node's group, and whether this login is in it now.
struct NodeAccess {
  std::optional<std::string> group;
  std::optional<bool> in_group;
};
NodeAccess node_access(const std::string& device);

// The line for a run that found no /dev/parportN: ppdev not loaded (the
// ports parport knows), only a USB printer cable, or no driver at all.
PortDiagnosis diagnose_no_ports();

}  // namespace platform
