#include "adapters/line_ports.h"

namespace platform {

namespace {

constexpr std::uint64_t line_bit(int line) { return std::uint64_t{1} << line; }

constexpr std::uint16_t kDataAddress = kFirstPortBase + kDataOffset;
constexpr std::uint16_t kStatusAddress = kFirstPortBase + kStatusOffset;

}  // namespace

std::uint64_t line_mask(const LineMap& map, LineDirection direction) {
  std::uint64_t mask = 0;
  for (const AdapterLineRow& row : kAdapterLineRows)
    if (row.direction == direction && map[row.line]) mask |= line_bit(*map[row.line]);
  return mask;
}

LinePorts::LinePorts(std::unique_ptr<LineDriver> driver, const LineMap& map) : driver_(std::move(driver)), map_(map) {}

LinePorts::~LinePorts() { LinePorts::release(); }

std::uint64_t LinePorts::output_levels(std::uint8_t data) const {
  std::uint64_t levels = 0;
  for (const AdapterLineRow& row : kAdapterLineRows)
    if (row.direction == LineDirection::kOutput && map_[row.line] && (data & row.bit))
      levels |= line_bit(*map_[row.line]);
  return levels;
}

bool LinePorts::hold() {
  if (driver_->failure()) return false;
  if (!held_) held_ = driver_->acquire(output_levels(data_));
  return held_ && !driver_->failure();
}

std::uint8_t LinePorts::in(std::uint16_t address) {
  if (address == kDataAddress) return driver_->failure() ? 0xFF : data_;
  if (address != kStatusAddress || !hold()) return 0xFF;
  const LineMap& m = map_;
  const std::uint64_t levels = driver_->get(line_mask(m, LineDirection::kInput));
  if (driver_->failure()) return 0xFF;
  std::uint8_t status = kAdapterStatusRest;
  if (levels & line_bit(*m[AdapterLine::kDo])) status |= kStatusDo;
  const bool loop_high =
      m.has_loop() ? (levels & line_bit(*m[AdapterLine::kLoopIn])) != 0 : (data_ & kDataLoopOut) != 0;
  if (loop_high) status |= kStatusLoopIn;
  return status;
}

void LinePorts::out(std::uint16_t address, std::uint8_t value) {
  if (address != kDataAddress || !hold()) return;
  const std::uint64_t moved = output_levels(data_) ^ output_levels(value);
  data_ = value;
  if (moved != 0) driver_->set(moved, output_levels(value) & moved);
}

void LinePorts::release() {
  if (!held_) return;
  held_ = false;
  driver_->release();
}

}  // namespace platform
