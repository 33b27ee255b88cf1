// The ports' interfaces beside their registers: the program's port services
// reach a back end's claims, problems and what it keeps through the ports
// installed, each only where the ports have it; ports of registers alone
// claim nothing, never fail, tell nothing and keep nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/services.h"

namespace {

// Registers alone: a byte that reads back what was written.
class Registers : public platform::PortIo {
 public:
  // The address is ignored, so a single byte stands for every port and the last write is what any
  // read returns.
  std::uint8_t in(std::uint16_t) override { return value; }
  void out(std::uint16_t, std::uint8_t v) override { value = v; }
  std::uint8_t value = 0;
};

// Registers with every interface beside them, each call recorded.
class WholePorts : public Registers,
                   public platform::PortClaims,
                   public platform::PortProblems,
                   public platform::KeptData {
 public:
  void release() override { calls.emplace_back("release"); }
  void keep_to_adapter_port(std::uint16_t base) override { calls.push_back("keep " + std::to_string(base)); }
  // True for one address only, so the test can tell this answer from that of ports without claims,
  // where 0x3BC counts as reached too.
  bool reaches(std::uint16_t address) const override { return address == 0x278; }
  std::optional<std::string> failure() const override { return failed; }
  std::optional<std::string> take_problem() override {
    calls.emplace_back("take_problem");
    // Moves the text out and leaves nullopt behind, so a second call has nothing to tell.
    return std::exchange(problem, std::nullopt);
  }
  std::optional<std::string> silent_adapter_text() const override { return "silent"; }
  void sync() override { calls.emplace_back("sync"); }
  std::optional<std::string> save_error() const override { return unsaved; }

  std::vector<std::string> calls;
  // Only problem starts with a text; failed and unsaved stay nullopt until a test sets them.
  std::optional<std::string> failed, problem = "the port: busy", unsaved;
};

class NoKeys : public platform::Keyboard {
 public:
  int read_code() override { return 'k'; }
};

// Swaps in a set of services for one scope and puts the former set back at its end, also when a
// test returns early. The ports are held by pointer, so they must be declared before this object
// and outlive it.
class Installed {
 public:
  explicit Installed(platform::PortIo& ports) : previous_(platform::install({&console_, &keys_, &ports})) {}
  ~Installed() { platform::install(previous_); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  // These two stand before previous_ because members are built in order of declaration, and the
  // initializer of previous_ hands out their addresses.
  platform::Console console_;
  NoKeys keys_;
  platform::Services previous_;
};

// At namespace scope, since the plain function below has no other place to leave the reason.
std::string seen_error;
void keep_error(const std::string& reason) { seen_error = reason; }

TEST(PortInterfaces, RegistersAloneClaimNothingFailNeverTellNothingKeepNothing) {
  Registers registers;
  const Installed installed(registers);
  platform::out_byte(0x378, 0x5A);
  EXPECT_EQ(platform::in_byte(0x378), 0x5A);
  platform::release_ports();
  platform::keep_to_adapter_port(0x378);
  EXPECT_TRUE(platform::port_reached(0x3BC));
  EXPECT_EQ(platform::port_failure(), std::nullopt);
  EXPECT_EQ(platform::take_port_problem(), std::nullopt);
  EXPECT_EQ(platform::silent_adapter_text(), std::nullopt);
  EXPECT_EQ(platform::save_ports(), std::nullopt);
  EXPECT_EQ(platform::read_key(), 'k');
  const platform::Ports ports(&registers);
  EXPECT_EQ(&ports.io(), &registers);
  EXPECT_EQ(ports.kept(), nullptr);
}

TEST(PortInterfaces, TheServicesReachEachInterfaceTheInstalledPortsHave) {
  WholePorts whole;
  const Installed installed(whole);
  platform::keep_to_adapter_port(0x278);
  EXPECT_TRUE(platform::port_reached(0x278));
  EXPECT_FALSE(platform::port_reached(0x378));
  EXPECT_EQ(platform::take_port_problem(), "the port: busy");
  EXPECT_EQ(platform::take_port_problem(), std::nullopt);  // told once
  EXPECT_EQ(platform::silent_adapter_text(), "silent");
  // A problem already told is no failure: the two come from separate calls.
  EXPECT_EQ(platform::port_failure(), std::nullopt);
  whole.failed = "the port: gone";
  EXPECT_EQ(platform::port_failure(), "the port: gone");
  // Drops the keep and take_problem entries recorded so far, so the list checked at the end holds
  // just the calls below.
  whole.calls.clear();

  // A key read and a save give every claim back first, then save what is kept.
  whole.unsaved = "disk full";
  seen_error.clear();
  platform::on_save_error(keep_error);
  EXPECT_EQ(platform::read_key(), 'k');
  platform::on_save_error(nullptr);
  EXPECT_EQ(seen_error, "disk full");
  EXPECT_EQ(platform::save_ports(), "disk full");
  platform::release_ports();
  // read_key gives the first release and sync, save_ports the second pair, and release_ports the
  // last release with no sync after it.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"release", "sync", "release", "sync", "release"}));
}

TEST(PortInterfaces, PortsWholeFindTheirInterfacesOnce) {
  WholePorts whole;
  const platform::Ports ports(&whole);
  // Each interface is a separate base with its own place inside the object, so the cast gives the
  // address of that part.
  EXPECT_EQ(&ports.claims(), static_cast<platform::PortClaims*>(&whole));
  EXPECT_EQ(&ports.problems(), static_cast<platform::PortProblems*>(&whole));
  EXPECT_EQ(ports.kept(), static_cast<platform::KeptData*>(&whole));
  whole.value = 0x42;
  EXPECT_EQ(ports.in(0x378), 0x42);
  EXPECT_EQ(ports.take_problem(), "the port: busy");
  ports.sync();
  // One sync on Ports leaves two entries, because it releases the claims before it saves.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"take_problem", "release", "sync"}));
}

}  // namespace
