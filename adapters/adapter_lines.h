// The programming adapter's lines, and where they are wired on a back end
// that drives lines one by one (a GPIO chip, an FTDI adapter's pins) rather
// than a parallel port's registers.
//
// On the parallel port each line is a bit of a register: data bit 0 DI,
// bit 1 the presence loop's output, bit 2 CS, bit 3 SK, bits 4-7 the four
// enable lines; status bit 5 DO and bit 4 the loop's return. A LineMap
// says which line number (a GPIO chip's offset, an FTDI pin) carries each.
// CS, SK, DI and DO are always wired; the loop is wired whole or not at
// all, and each enable line may be left out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The adapter's bits in the parallel port's registers.
inline constexpr std::uint8_t kDataDi = 0x01;
inline constexpr std::uint8_t kDataLoopOut = 0x02;
inline constexpr std::uint8_t kDataCs = 0x04;
inline constexpr std::uint8_t kDataSk = 0x08;
// The four adapter control lines, which adapter enable raises and adapter
// release lowers (EN4 and EN5; the first port's data register cleared).
inline constexpr std::uint8_t kDataEn4 = 0x10;
inline constexpr std::uint8_t kDataEn5 = 0x20;
inline constexpr std::uint8_t kDataEn6 = 0x40;
inline constexpr std::uint8_t kDataEn7 = 0x80;
inline constexpr std::uint8_t kStatusLoopIn = 0x10;
inline constexpr std::uint8_t kStatusDo = 0x20;
// The adapter port's status bits other than the loop and DO, as a PC port
// with the adapter reads them: reserved bits 0-2 high, no error (bit 3
// high), no acknowledge (bit 6 high), not busy (bit 7 low).
inline constexpr std::uint8_t kAdapterStatusRest = 0x4F;

enum class AdapterLine { kCs, kSk, kDi, kDo, kLoopOut, kLoopIn, kEn4, kEn5, kEn6, kEn7 };
inline constexpr int kAdapterLineCount = 10;

// The highest line number a map may name (a GPIO chip's offsets, at most 64
// lines in one request; an FTDI back end takes 0 to 15 of them).
inline constexpr int kMaxLineNumber = 63;

enum class LineDirection { kOutput, kInput };

// Each adapter line: its name in --lines, its direction, its bit in the
// data register (outputs) or the status register (inputs), and whether
// every map wires it.
struct AdapterLineRow {
  AdapterLine line;
  const char* name;
  LineDirection direction;
  std::uint8_t bit;
  bool required;
};
inline constexpr AdapterLineRow kAdapterLineRows[kAdapterLineCount] = {
    {AdapterLine::kCs, "cs", LineDirection::kOutput, kDataCs, true},
    {AdapterLine::kSk, "sk", LineDirection::kOutput, kDataSk, true},
    {AdapterLine::kDi, "di", LineDirection::kOutput, kDataDi, true},
    {AdapterLine::kDo, "do", LineDirection::kInput, kStatusDo, true},
    {AdapterLine::kLoopOut, "loop-out", LineDirection::kOutput, kDataLoopOut, false},
    {AdapterLine::kLoopIn, "loop-in", LineDirection::kInput, kStatusLoopIn, false},
    {AdapterLine::kEn4, "en4", LineDirection::kOutput, kDataEn4, false},
    {AdapterLine::kEn5, "en5", LineDirection::kOutput, kDataEn5, false},
    {AdapterLine::kEn6, "en6", LineDirection::kOutput, kDataEn6, false},
    {AdapterLine::kEn7, "en7", LineDirection::kOutput, kDataEn7, false},
};
constexpr const AdapterLineRow& line_row(AdapterLine line) { return kAdapterLineRows[static_cast<int>(line)]; }

// Which line number carries each adapter line; empty: not wired.
struct LineMap {
  std::array<std::optional<int>, kAdapterLineCount> lines{};

  std::optional<int> operator[](AdapterLine line) const { return lines[static_cast<std::size_t>(line)]; }
  std::optional<int>& operator[](AdapterLine line) { return lines[static_cast<std::size_t>(line)]; }
  bool has_loop() const { return (*this)[AdapterLine::kLoopOut].has_value(); }
  bool operator==(const LineMap&) const = default;
};

// The pins of an FTDI chip's MPSSE on ADBUS: TCK clocks the data out on
// TDI and in on TDO; TMS is the fourth. With SK, DI and DO on the first
// three the FTDI back end clocks whole words with the MPSSE's commands.
inline constexpr int kMpsseTck = 0;
inline constexpr int kMpsseTdi = 1;
inline constexpr int kMpsseTdo = 2;
inline constexpr int kMpsseTms = 3;

// The back ends that drive lines, and the wiring each takes when --lines
// does not say otherwise.
enum class LineBackend { kGpio, kFtdi };
struct LineDefaultsRow {
  LineBackend backend;
  int cs, sk, di, data_out;
};
inline constexpr LineDefaultsRow kLineDefaults[] = {
    // The BCM pins hobbyist EEPROM programmers wire a Raspberry Pi's header to.
    {LineBackend::kGpio, 23, 24, 17, 27},
    // ADBUS0-3, the MPSSE clock, data-out, data-in and chip-select pins, so
    // that clocked transfers need no other wiring.
    {LineBackend::kFtdi, kMpsseTms, kMpsseTck, kMpsseTdi, kMpsseTdo},
};
LineMap default_line_map(LineBackend backend);

// What --lines gave: the map, or why it was refused (naming the bad item).
struct ParsedLineMap {
  std::optional<LineMap> map;
  std::string error;
};
// "name=N,name=N...": each name of kAdapterLineRows at most once, N a line
// number 0..kMaxLineNumber, no two lines on one number (the defaults for
// the names not given included), loop-out and loop-in together or neither.
// The names not given keep their line from `defaults`.
ParsedLineMap parse_line_map(std::string_view text, const LineMap& defaults);

// "cs=23,sk=24,di=17,do=27", the wired lines in table order.
std::string line_map_text(const LineMap& map);
// "sk=0,di=1,do=2,cs=3", the wired lines in the order of their numbers.
std::string line_map_text_by_number(const LineMap& map);

}  // namespace platform
