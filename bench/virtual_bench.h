// The virtual bench: the PC's parallel ports and interrupt controller mask,
// with the programming adapter and a virtual pager's 93C66 behind one port.
//
// Each port has a data register that reads back the last byte written, a
// status register and a control register. The adapter returns data bit 1
// on status bit 4 (the presence loop) and joins data bits 0 (DI), 2 (CS),
// 3 (SK) and status bit 5 (DO) to the pager's EEPROM. Addresses nothing
// answers read 0xFF and ignore writes.
//
// The bench keeps its own clock: every port access advances it by the
// access time (1 us, the speed of a PC printer port, unless configured), and
// a delay or hold by its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapters/port_addresses.h"
#include "bench/eeprom_93c66.h"
#include "platform/real_clock.h"
#include "platform/services.h"

namespace bench {

inline constexpr std::uint8_t kEmptyPortStatus = 0x7F;  // nothing plugged in: open inputs
inline constexpr std::uint8_t kPrinterStatus = 0xDF;    // a printer on line, selected, not busy

struct BenchPort {
  std::uint16_t base = platform::kFirstPortBase;
  bool adapter = false;
  std::uint8_t idle_status = kEmptyPortStatus;  // the status register without an adapter
};

struct BenchConfig {
  // The PC's three ports, the adapter on the first.
  std::vector<BenchPort> ports = {{platform::kPortBases[0], true, kEmptyPortStatus},
                                  {platform::kPortBases[1], false, kEmptyPortStatus},
                                  {platform::kPortBases[2], false, kEmptyPortStatus}};
  std::uint16_t pager_at = platform::kFirstPortBase;  // the port whose adapter holds the pager
  bool pager = true;                                  // false: an adapter without a pager, DO reads high
  std::uint64_t write_cycle_ns = kWriteCycleNs;
  std::uint64_t access_ns = 1000;  // one port access: 1 us on a PC printer port, far less on a PCIe card
  // A technician at work: the pager is in the adapter for pager_in_ns, out
  // for pager_out_ns, and then a new one is put in; 0: always in.
  std::uint64_t pager_in_ns = 0;
  std::uint64_t pager_out_ns = 0;
  // A contact lost for a moment: from contact_lost_at_ns on, for
  // contact_lost_ns, the pager stays in the adapter but nothing reaches it
  // (DO reads high, as without a pager); 0: never.
  std::uint64_t contact_lost_at_ns = 0;
  std::uint64_t contact_lost_ns = 0;
  // What every pager put in holds, the first one too; none: erased, as new.
  std::optional<Eeprom93C66::Words> new_pager_words;
  // A port that goes away and answers nothing: after this many accesses to
  // the adapter's port, its registers read `reads` (0x00 when the kernel's
  // parport core lost the port, 0xFF when a PCIe card is gone) and take no
  // writes; nothing reports a failure.
  struct PortLoss {
    long after_accesses;
    std::uint8_t reads;
  };
  std::optional<PortLoss> port_lost;
};

// One write to a data register, as the bench saw it.
struct DataWrite {
  std::uint64_t t_ns;
  std::uint16_t port;
  std::uint8_t before;
  std::uint8_t after;
};

// The bench claims nothing and never fails (PortClaims' defaults); what it
// keeps is the pager's file.
class VirtualBench : public platform::PortIo,
                     public platform::Clock,
                     public platform::PortClaims,
                     public platform::KeptData {
 public:
  static constexpr std::uint16_t kPicMask = platform::kPicMaskRegister;

  explicit VirtualBench(const BenchConfig& config = {});
  VirtualBench(const VirtualBench&) = delete;
  VirtualBench& operator=(const VirtualBench&) = delete;

  // PortIo
  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;

  // KeptData
  void sync() override;

  // Clock
  std::uint64_t now_ns() override { return now_ns_; }
  void delay_ms(unsigned ms) override;
  void hold_ns(std::uint32_t ns) override { advance(ns); }

  // Keeps the bench clock no faster than real time, so that a transfer
  // takes as long as on a PC printer port and can be watched. Time spent
  // idle (waiting for a key, between sync() and the next access) is not
  // made up for later: each stretch of work is paced from its own start.
  void follow_real_time(bool on);
  // Makes each delay the program asks for (a batch's wait between polls)
  // also pass asleep on the real clock, as on a PC printer port, so that a
  // wait for a pager that never comes idles instead of spinning. At real
  // speed delays always pass so.
  void sleep_in_delays(bool on) { sleep_in_delays_ = on; }
  // The clock that real time is read from (the machine's, unless a test
  // gives another); it must outlive the bench.
  void use_real_clock(platform::Clock* clock) { real_clock_ = clock; }

  Eeprom93C66& pager() { return eeprom_; }
  bool pager_connected() const { return pager_port_ != nullptr && config_.pager && pager_in(); }
  // The last kKeptPagers pagers taken out, as they were when taken out, the
  // earliest first: the bench keeps no more, so that a batch of thousands
  // of pagers on the simulator stays the size it was after the first few.
  static constexpr std::size_t kKeptPagers = 16;
  const std::vector<Eeprom93C66::Words>& pagers_taken_out() const { return taken_out_; }
  // How many pagers were taken out, kept or not.
  std::uint64_t pagers_taken_out_count() const { return taken_out_count_; }

  // Keeps the pager's EEPROM in this file from now on (see sync());
  // `create` saves it at the first sync after a port access even if
  // nothing changed (a file that is not there yet, made once the run has
  // begun its port accesses: a run refused before then makes none).
  void keep_pager_in(const std::string& path, bool create = false) {
    pager_file_ = path;
    create_pending_ = create_pending_ || create;
  }
  std::optional<std::string> save_error() const override { return save_error_; }

  void record_data_writes(bool on) { recording_ = on; }
  const std::vector<DataWrite>& data_writes() const { return writes_; }
  void clear_data_writes() { writes_.clear(); }

  // Register contents, for tests and diagnostics; nullopt where no port is.
  std::optional<std::uint8_t> data_register(std::uint16_t base) const;
  std::optional<std::uint8_t> control_register(std::uint16_t base) const;
  std::uint8_t pic_mask() const { return pic_mask_; }

 private:
  struct Port {
    BenchPort setup;
    std::uint8_t data = 0;
    std::uint8_t control = 0x0C;
  };
  void advance(std::uint64_t ns);
  Port* port_at(std::uint16_t address, int* offset);
  const Port* find(std::uint16_t base) const;
  std::uint8_t status_of(const Port& p);

  BenchConfig config_;
  std::vector<Port> ports_;
  Port* pager_port_ = nullptr;
  long pager_port_accesses_ = 0;
  // Whether the access to `p` finds the port gone (config_.port_lost).
  bool port_gone(const Port* p);
  bool pager_in() const;
  void change_pagers();
  Eeprom93C66 new_pager() const;

  Eeprom93C66 eeprom_;
  std::vector<Eeprom93C66::Words> taken_out_;
  std::uint64_t taken_out_count_ = 0;
  std::uint64_t pager_cycle_ = 0;
  std::uint64_t now_ns_ = 0;
  std::uint8_t pic_mask_ = 0xB0;  // interrupt line 3 open at power-up
  std::optional<std::string> pager_file_;
  std::optional<std::string> save_error_;
  bool save_pending_ = false;
  bool create_pending_ = false;  // the pager file is not there yet
  bool accessed_ = false;        // a port has been read or written
  bool recording_ = false;
  bool real_time_ = false;
  bool sleep_in_delays_ = false;
  platform::RealClock machine_clock_;
  platform::Clock* real_clock_ = &machine_clock_;
  bool reanchor_ = false;
  std::uint64_t real_start_ns_ = 0;
  std::uint64_t bench_start_ns_ = 0;
  std::vector<DataWrite> writes_;
};

}  // namespace bench
