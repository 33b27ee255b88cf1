// The adapter's data and status registers, presented over lines that a
// back end drives one by one (a GPIO chip, an FTDI adapter's pins), so that
// the program's register accesses run unchanged on them.
//
// The adapter appears at the first port base only (kFirstPortBase): its
// data register there, its status register at the next address. Every
// other address reads 0xFF and drops writes, as on real ports the program
// does not reach.
//
//   data register  kept here as a copy: reading it costs nothing; a write
//                  moves the lines of the bits that changed, in one
//                  LineDriver::set(), and bits with no line wired are only
//                  kept in the copy
//   status         a read samples DO and the loop's return in one
//                  LineDriver::get(): DO on bit 5, loop-in on bit 4 (when no
//                  loop is wired, bit 4 follows data bit 1, the loop taken
//                  as present); the other bits read kAdapterStatusRest, as a
//                  PC port with the adapter reads them
//
// The lines are taken from the system at the first access that needs them
// (driven to the levels of the data register's copy, all low at start) and
// given back by release() and sync(), as real ports are between the phases
// of a transfer and while the program waits. What a back end keeps driving
// meanwhile is its own: CS low on a GPIO chip, every output on an FTDI
// device; a line the copy has high when the lines are given back is
// lowered, CS before SK, and raised again when they are taken, CS last. Once the driver fails, every
// access is void: reads give 0xFF and writes go nowhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "adapters/adapter_lines.h"
#include "adapters/port_addresses.h"
#include "platform/services.h"

namespace platform {

// The lines themselves, by line number (bit n of a mask: line n).
class LineDriver {
 public:
  virtual ~LineDriver() = default;
  // Takes the lines of the map from the system: the outputs driven to the
  // levels of `high_outputs` (bit n: line n high), the inputs with their
  // pull-up. False, with failure() set, when they cannot be had.
  virtual bool acquire(std::uint64_t high_outputs) = 0;
  // Drives the output lines of `mask` to their levels in `levels`; every
  // other line keeps its level.
  virtual void set(std::uint64_t mask, std::uint64_t levels) = 0;
  // The levels of the input lines of `mask` (bit n: line n high).
  virtual std::uint64_t get(std::uint64_t mask) = 0;
  // Gives the lines back to the system until the next acquire().
  virtual void release() = 0;
  // Set once the lines could not be had or an access failed: why, naming
  // the device. Every access after it is void.
  virtual std::optional<std::string> failure() const { return std::nullopt; }
  // PortClaims::failure_reached_nothing.
  virtual bool failure_reached_nothing() const { return false; }
};

// Bit n set for each line number n that the map wires to a line of
// `direction`.
std::uint64_t line_mask(const LineMap& map, LineDirection direction);

// The levels of the output lines with the data register at `data`.
std::uint64_t output_levels(const LineMap& map, std::uint8_t data);

// The status register with the input lines at `input_levels` and the data
// register at `data`.
std::uint8_t line_status(const LineMap& map, std::uint64_t input_levels, std::uint8_t data);

class LinePorts : public PortIo, public PortClaims {
 public:
  LinePorts(std::unique_ptr<LineDriver> driver, const LineMap& map);
  ~LinePorts() override;  // gives the lines back
  LinePorts(const LinePorts&) = delete;
  LinePorts& operator=(const LinePorts&) = delete;

  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;
  // What a key read does to the lines: gives them back.
  void sync() { release(); }
  void release() override;
  bool reaches(std::uint16_t address) const override { return address == kFirstPortBase; }
  std::optional<std::string> failure() const override { return driver_->failure(); }
  bool failure_reached_nothing() const override { return driver_->failure_reached_nothing(); }

  LineDriver& driver() const { return *driver_; }
  const LineMap& lines() const { return map_; }
  // The data register's bits as levels of the output lines.
  std::uint64_t output_levels(std::uint8_t data) const { return platform::output_levels(map_, data); }

 protected:
  // For a back end that also moves the lines on a bus of its own, through
  // the same driver: the lines taken as a register access takes them, and
  // the data register's copy told where the bus left them, so that the
  // registers go on from there.
  bool hold();
  std::uint8_t data() const { return data_; }
  void moved_to(std::uint8_t data) { data_ = data; }

 private:
  std::unique_ptr<LineDriver> driver_;
  LineMap map_;
  std::uint8_t data_ = 0;
  bool held_ = false;
};

}  // namespace platform
