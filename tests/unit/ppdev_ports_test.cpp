// Real-port set-up through ppdev: each port that cannot be used named with
// the reason, and each port mapped onto an address the program looks at.
#include "adapters/parport/ppdev_ports.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(RealPorts, EachPortThatCannotBeUsedIsNamedWithTheReason) {
  // The process id in the name keeps test runs going on at the same time from sharing, or
  // removing, each other's file.
  const std::string plain_file =
      std::filesystem::temp_directory_path() / ("km7704-notaport-" + std::to_string(::getpid()));
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // ports are opened.
  std::ofstream(plain_file) << "x";
  // nullopt asks for no particular address. The two entries fail in different ways: the first path
  // does not exist, the second exists but is an ordinary file.
  platform::PpdevPorts ports({{"/dev/km7704-no-such-port", std::nullopt}, {plain_file, std::nullopt}});
  EXPECT_EQ(ports.usable(), 0u);
  // ASSERT rather than EXPECT, because the lines below index the list and would read past its end
  // if it were shorter.
  ASSERT_EQ(ports.problems().size(), 2u);
  EXPECT_EQ(ports.problems()[0],
            "/dev/km7704-no-such-port: no such device, and no parallel port driver has a port: sudo modprobe "
            "parport_pc ppdev (and enable the port in the BIOS setup)");
  EXPECT_EQ(ports.problems()[1], plain_file + ": not a parallel port device");
  // Nothing is claimed: every address reads 0xFF, writes go nowhere.
  ports.out(0x378, 0x55);
  // 0xFF and not the 0x55 just written: with no usable port behind the address, the write is not
  // remembered.
  EXPECT_EQ(ports.in(0x378), 0xFF);
  EXPECT_EQ(ports.in(0x21), 0xFF);
  // Each problem is told once: the first for a command's failure, the rest after it.
  const std::string first = ports.problems()[0];
  EXPECT_EQ(ports.take_problem(), first);
  EXPECT_EQ(ports.problems(), std::vector<std::string>{plain_file + ": not a parallel port device"});
  std::filesystem::remove(plain_file);
}

// The report carries the full device path whether or not the port can be used. Only parport
// followed by a number gets /dev/ put before it; a path that already has it, and a name such as
// parportx, come back unchanged.
TEST(RealPorts, AParportNameIsTheDeviceNode) {
  platform::PpdevPorts ports({{"parport97", std::nullopt}});
  ASSERT_EQ(ports.reports().size(), 1u);
  EXPECT_EQ(ports.reports()[0].device, "/dev/parport97");
  EXPECT_EQ(platform::device_path("parport0"), "/dev/parport0");
  EXPECT_EQ(platform::device_path("/dev/parport0"), "/dev/parport0");
  EXPECT_EQ(platform::device_path("parportx"), "parportx");
}

TEST(RealPorts, EachProblemHasItsCodeAndSaysWhatTheUserCanDo) {
  using platform::PortProblem;
  struct Case {
    PortProblem problem;
    // The first text names the holder shown in brackets, such as lp0 or ppdev0. The second is the
    // group that owns the device: left empty, the advice names lp; with root, all three mentions
    // of the group change.
    platform::ProblemDetails details;
    const char* code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {PortProblem::kPermission,
       {},
       "permission",
       "/dev/parport0: permission denied: the user must be in the lp group (sudo usermod -aG lp $USER), and the "
       "new group takes effect only in a new login (log out and in, or newgrp lp)"},
      {PortProblem::kPermission,
       {"", "root", ""},
       "permission",
       "/dev/parport0: permission denied: the user must be in the root group (sudo usermod -aG root $USER), and "
       "the new group takes effect only in a new login (log out and in, or newgrp root)"},
      {PortProblem::kBusyPrinter,
       {"lp0", "", ""},
       "busy-printer",
       "/dev/parport0: in use by the printer driver (lp0) with a print job on it: cancel the job (lprm -, or "
       "cancel -a) or stop CUPS (sudo systemctl stop cups; rmmod lp fails while CUPS holds /dev/lp0), and try "
       "again"},
      {PortProblem::kBusyProgram,
       {"ppdev0", "", ""},
       "busy-program",
       "/dev/parport0: in use by another program through ppdev (ppdev0): find it with fuser -v /dev/parport0, "
       "end it, and try again"},
      {PortProblem::kExclusive,
       {},
       "exclusive",
       "/dev/parport0: another program holds the port exclusively, and no other may use it while it runs: find "
       "it with fuser -v /dev/parport0, end it, and try again"},
      {PortProblem::kNoPpdev,
       {},
       "no-ppdev",
       "/dev/parport0: no such device: the parallel port driver (parport_pc) has the port but ppdev is not "
       "loaded: sudo modprobe ppdev"},
      {PortProblem::kUsbPrinter,
       {},
       "usb-printer",
       "/dev/parport0: a USB printer cable (usblp), which prints but cannot set the port's lines one by one: the "
       "adapter needs a PC parallel port (onboard, or a PCI or PCIe card)"},
  };
  for (const Case& c : cases) {
    const platform::PortDiagnosis d = platform::diagnose(c.problem, "/dev/parport0", c.details);
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.text, c.text);
  }
  // Without the kernel's /proc folder for the port, an error says what it can.
  EXPECT_EQ(platform::diagnose_error("/dev/km7704-none", ENXIO).code, "no-driver");
  // Plain busy, unlike busy-printer and busy-program above, because nothing here tells who holds
  // the port.
  EXPECT_EQ(platform::diagnose_error("/dev/km7704-none", EBUSY).code, "busy");
  // The same errno can mean different things: ENOTTY on a usb/lp path is taken as a USB printer
  // cable.
  EXPECT_EQ(platform::diagnose_error("/dev/usb/lp0", ENOTTY).code, "usb-printer");
  // An error with no advice of its own falls back to the system's text for the errno.
  EXPECT_EQ(platform::diagnose_error("/dev/km7704-none", EIO).text, "/dev/km7704-none: Input/output error");
}

TEST(RealPorts, APortNotReachableSaysHowToReachIt) {
  EXPECT_EQ(platform::unreachable_problem("/dev/parport3", std::nullopt).text,
            "/dev/parport3: not reachable: 0x378, 0x278 and 0x3BC are taken by other ports; reach it with --port "
            "/dev/parport3=0x378, or another of 0x378, 0x278 or 0x3BC");
  EXPECT_EQ(platform::unreachable_problem("/dev/parport3", std::nullopt).code, "unreachable");
}

// Addresses are given out in three passes: explicit requests, then ports whose own base is 0x378,
// 0x278 or 0x3BC, then the rest, which take the first free of those in that order. With bases
// 0xD010 and 0x378, the second port keeps 0x378, so the first gets 0x278 although it is listed
// first.
TEST(RealPorts, EachPortIsMappedOntoAnAddressTheProgramLooksAt) {
  using Explicit = std::vector<std::optional<std::uint16_t>>;
  struct Case {
    const char* name;
    // The three lists run in parallel, one entry a port. A base of 0 means unknown, and a mapped 0
    // means the port got no address.
    std::vector<std::uint16_t> bases;
    Explicit addresses;
    std::vector<std::uint16_t> mapped;
  };
  // In the explicit case the second port asks for 0x378, so the first loses its own base and moves
  // on to 0x278. When two ports ask for 0x3BC, the earlier one gets it and the later one gets 0,
  // not another free address.
  const std::vector<Case> cases = {
      {"a legacy port keeps its base", {0x378}, {std::nullopt}, {0x378}},
      {"a PCIe card takes the first free", {0xD010}, {std::nullopt}, {0x378}},
      {"legacy bases first, whatever the order", {0xD010, 0x378}, {std::nullopt, std::nullopt}, {0x278, 0x378}},
      {"0x3BC keeps its base", {0xE800, 0x3BC}, {std::nullopt, std::nullopt}, {0x378, 0x3BC}},
      {"an unknown base takes the next free", {0, 0x278}, {std::nullopt, std::nullopt}, {0x378, 0x278}},
      {"a fourth port is not reachable",
       {0xD010, 0xD020, 0xD030, 0xD040},
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {0x378, 0x278, 0x3BC, 0}},
      {"explicit addresses come first", {0x378, 0xD010}, {std::nullopt, 0x378}, {0x278, 0x378}},
      {"an explicit address taken twice", {0xD010, 0xD020}, {0x3BC, 0x3BC}, {0x3BC, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::map_ports(c.bases, c.addresses), c.mapped) << c.name;
}

// The first number is the base, read as decimal: 888 is 0x378. What follows the tab is ignored,
// and it may be absent.
TEST(RealPorts, BaseAddressComesFromTheKernelsDecimalText) {
  EXPECT_EQ(platform::parse_base_address("888\t1912\n"), 0x378);
  EXPECT_EQ(platform::parse_base_address("632\t1656\n"), 0x278);
  EXPECT_EQ(platform::parse_base_address("956\n"), 0x3BC);
  // Text without a number gives 0, the value map_ports takes as an unknown base.
  EXPECT_EQ(platform::parse_base_address(""), 0);
  EXPECT_EQ(platform::parse_base_address("x"), 0);
}

}  // namespace
