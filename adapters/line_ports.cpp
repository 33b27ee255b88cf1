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

std::uint64_t output_levels(const LineMap& map, std::uint8_t data) {
  std::uint64_t levels = 0;
  for (const AdapterLineRow& row : kAdapterLineRows)
    if (row.direction == LineDirection::kOutput && map[row.line] && (data & row.bit))
      levels |= line_bit(*map[row.line]);
  return levels;
}

std::uint8_t line_status(const LineMap& map, std::uint64_t input_levels, std::uint8_t data) {
  std::uint8_t status = kAdapterStatusRest;
  if (input_levels & line_bit(*map[AdapterLine::kDo])) status |= kStatusDo;
  const bool loop_high =
      map.has_loop() ? (input_levels & line_bit(*map[AdapterLine::kLoopIn])) != 0 : (data & kDataLoopOut) != 0;
  if (loop_high) status |= kStatusLoopIn;
  return status;
}

LinePorts::LinePorts(std::unique_ptr<LineDriver> driver, const LineMap& map) : driver_(std::move(driver)), map_(map) {}

LinePorts::~LinePorts() { LinePorts::release(); }

bool LinePorts::hold() {
  if (driver_->failure()) return false;
  if (!held_) held_ = driver_->acquire(output_levels(data_));
  return held_ && !driver_->failure();
}

std::uint8_t LinePorts::in(std::uint16_t address) {
  if (address == kDataAddress) return driver_->failure() ? 0xFF : data_;
  if (address != kStatusAddress || !hold()) return 0xFF;
  const std::uint64_t levels = driver_->get(line_mask(map_, LineDirection::kInput));
  if (driver_->failure()) return 0xFF;
  return line_status(map_, levels, data_);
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
