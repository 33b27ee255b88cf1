// A pager's EEPROM on disk, the file of the commands' dump and restore and
// the virtual pager's: the chip's 256 words, 512 bytes, word n at bytes 2n
// (high byte) and 2n + 1 (low byte), the order in which the chip shifts a
// word out and the order of common raw 16-bit 93Cxx dumps.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "adapters/eeprom_chip.h"

namespace platform {

inline constexpr std::size_t kPagerFileSize = 2 * kChipWords;

using PagerBytes = std::array<std::uint8_t, kPagerFileSize>;

// The codec of the file: word n as bytes 2n (high) and 2n + 1 (low).
ChipWords words_of(const PagerBytes& bytes);
PagerBytes bytes_of(const ChipWords& words);

enum class PagerLoad { kLoaded, kMissing, kRefused };

struct PagerLoadResult {
  PagerLoad outcome;
  std::string error;  // why a file was refused
};

// Fills `words` from the file. A missing file leaves `words` as they are.
PagerLoadResult load_pager_file(const std::string& path, ChipWords& words);

// Writes the file whole or not at all: a temporary file beside it, flushed
// to the disk, then renamed over it (or, without `replace`, linked in only
// where no file is). A new file gets `new_mode` less the umask; one that is
// there keeps its owner and those of its mode bits in `kept_bits`. Returns
// the reason on failure, naming `path` (never the temporary), which is then
// as it was.
std::optional<std::string> save_pager_file(const std::string& path, const ChipWords& words, bool replace = true,
                                           mode_t new_mode = 0666, mode_t kept_bits = 07777);

// Whether the file can be saved: not read-only, and a file can be made
// beside it. The reason when not.
std::optional<std::string> pager_file_writable(const std::string& path);

// Why the file cannot be a run's pager file (what load_pager_file or
// pager_file_writable refuses), touching nothing; nullopt when it can be,
// a missing file among them.
std::optional<std::string> pager_file_refusal(const std::string& path);

}  // namespace platform
