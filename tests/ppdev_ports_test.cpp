// Real-port set-up through ppdev: each port that cannot be used named with
// the reason, and each port mapped onto an address the program looks at.
#include "platform/ppdev_ports.h"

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
  const std::string plain_file =
      std::filesystem::temp_directory_path() / ("km7704-notaport-" + std::to_string(::getpid()));
  std::ofstream(plain_file) << "x";
  platform::PpdevPorts ports({{"/dev/km7704-no-such-port", std::nullopt}, {plain_file, std::nullopt}});
  EXPECT_EQ(ports.claimed(), 0u);
  ASSERT_EQ(ports.problems().size(), 2u);
  EXPECT_EQ(ports.problems()[0],
            "/dev/km7704-no-such-port: no such device; are the parport_pc and ppdev modules loaded?");
  EXPECT_EQ(ports.problems()[1], plain_file + ": not a parallel port device");
  // Nothing is claimed: every address reads 0xFF, writes go nowhere.
  ports.out(0x378, 0x55);
  EXPECT_EQ(ports.in(0x378), 0xFF);
  EXPECT_EQ(ports.in(0x21), 0xFF);
  std::filesystem::remove(plain_file);
}

TEST(RealPorts, ProblemsSayWhatTheUserCanDo) {
  EXPECT_EQ(platform::describe_port_problem("/dev/parport0", EACCES),
            "/dev/parport0: permission denied; the user needs access to /dev/parport0 (the lp group or a udev rule)");
  EXPECT_EQ(platform::describe_port_problem("/dev/parport1", EBUSY),
            "/dev/parport1: in use by another driver or program; stop what is printing on it, or unload the "
            "printer driver (rmmod lp), and try again");
  EXPECT_EQ(platform::describe_port_problem("/dev/parport2", ENXIO),
            "/dev/parport2: the parallel port driver refused it (No such device or address)");
}

TEST(RealPorts, EachPortIsMappedOntoAnAddressTheProgramLooksAt) {
  using Explicit = std::vector<std::optional<std::uint16_t>>;
  struct Case {
    const char* name;
    std::vector<std::uint16_t> bases;
    Explicit addresses;
    std::vector<std::uint16_t> mapped;
  };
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

TEST(RealPorts, BaseAddressComesFromTheKernelsDecimalText) {
  EXPECT_EQ(platform::parse_base_address("888\t1912\n"), 0x378);
  EXPECT_EQ(platform::parse_base_address("632\t1656\n"), 0x278);
  EXPECT_EQ(platform::parse_base_address("956\n"), 0x3BC);
  EXPECT_EQ(platform::parse_base_address(""), 0);
  EXPECT_EQ(platform::parse_base_address("x"), 0);
}

}  // namespace
