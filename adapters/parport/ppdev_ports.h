// Real parallel ports through the kernel's ppdev driver.
//
// ppdev reaches a port's registers through its device node, so where the
// card sits among the I/O addresses does not matter: each port is mapped
// onto one of the three port bases the program looks at
// (adapters/port_addresses.h), by the rule in adapters/parport/port_mapping.h, from
// its base in /proc/sys/dev/parport/parportN/base-addr or as
// `--port DEV=ADDR` chooses. Data, status and control registers are reached
// at the base and the offsets after it. Every other address, the interrupt
// controller's included, is not sent anywhere: it reads 0xFF and writes are
// dropped, since the operating system owns it.
//
// Each device is opened once, at start. A port is claimed (shared, as the
// kernel intends, so lp may stay loaded) at the first register access that
// needs it, one port at a time, and given back by release() and sync():
// between the phases of a transfer and whenever the program waits, since
// ppdev gives the kernel no way to take the port back from this program
// while it holds it. A claim that waits says what it waits for, and is
// given up after two seconds or at a stop request. A port whose first claim
// fails cannot be used for the run, and says why; a later claim that fails,
// or a register access that fails, is reported by failure() and fails the
// transfer that met it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adapters/backends.h"
#include "adapters/parport/port_mapping.h"
#include "adapters/port_addresses.h"
#include "adapters/port_diagnosis.h"
#include "platform/services.h"

namespace platform {

// The addresses a port can be reached at: the PC's port bases.
inline constexpr const auto& kReachableAddresses = kPortBases;

// How long a claim may wait for the port's holder, and when it says so.
inline constexpr long kClaimLimitMs = 2000;
inline constexpr long kClaimWaitNoteMs = 250;

class PpdevPorts : public PortIo, public PortClaims, public PortProblems {
 public:
  // Opens each device; an empty list means every /dev/parportN.
  explicit PpdevPorts(const std::vector<PortChoice>& choices);
  PpdevPorts(const PpdevPorts&) = delete;
  PpdevPorts& operator=(const PpdevPorts&) = delete;
  ~PpdevPorts() override;  // releases every claimed port and closes them

  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;
  void release() override;
  bool reaches(std::uint16_t address) const override;
  void keep_to_adapter_port(std::uint16_t base) override { adapter_base_ = base; }
  std::optional<std::string> take_problem() override;
  // With --port: the named ports that could be used, with their addresses.
  std::optional<std::string> named_ports_text() const override;
  std::optional<std::string> failure() const override { return failure_; }

  // Called with a line when a claim has to wait for the port's holder; with
  // none set the line is kept among problems().
  void on_claim_wait(std::function<void(const std::string&)> hook) { wait_hook_ = std::move(hook); }
  // One line for each port that could not be used (and each claim that
  // waited), not told yet by take_problem().
  std::vector<std::string> problems() const;
  // What the run found when there was no port at all.
  const std::optional<PortDiagnosis>& general_problem() const { return general_problem_; }
  const std::vector<PortReport>& reports() const { return reports_; }
  std::size_t usable() const;

 private:
  std::optional<std::uint16_t> adapter_base_;  // once found, the only port the program reaches
  bool named_ = false;                         // the ports are those --port named, not every one
  bool stopped_ = false;                       // a stop request ended a claim's wait: no port is claimed again
  struct Port {
    std::size_t report;  // its entry in reports_
    std::uint16_t address;
    int fd;
    bool claimed = false;
    bool refused = false;  // a claim failed; tried again after the next release
  };
  Port* port_at(std::uint16_t address, int* offset);
  bool hold(Port& p);
  void give_back(Port& p);
  void fail(const Port& p, int err);
  void note_wait(const Port& p);

  std::vector<Port> ports_;
  std::vector<PortReport> reports_;
  std::optional<PortDiagnosis> general_problem_;
  std::vector<std::string> notes_;
  std::vector<std::string> told_;
  std::function<void(const std::string&)> wait_hook_;
  std::optional<std::string> failure_;
  bool claim_failed_ = false;  // failure_ is a claim that failed, not the port
};

}  // namespace platform
