// Pager images in files for the commands: a pager file by name, or the
// same 512 bytes on standard input and output ("-"), never a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/chip_access.h"

namespace cli {

// FILE's 256 words, or standard input's for "-"; a usage failure when it is
// missing or not a pager file.
Words load_image(const std::string& path);
// FILE's name in a message: "standard input" for "-".
std::string input_name(const std::string& path);
// Standard output must not be a terminal: an image there is no use to anyone.
void require_output_not_terminal(const char* what);
void write_image_to_output(const Words& words);
// Saves FILE whole or not at all (replacing a file only with `replace`), a
// new one readable by its owner alone (an image holds the password word),
// one replaced keeping its mode; through a link, its target (the link
// stays). The reason when it fails.
std::optional<std::string> save_image_file(const std::string& path, const Words& words, bool replace);
// Whether there is a file at `path` (through a link: at its target) that an
// image written there replaces; only a regular file is replaced, never a
// FIFO, a device or a folder, which is refused at once; one is kept unless
// `force` (cli/overrides.h).
bool check_output_file(const std::string& path, bool force);

// The line for word `n` that differs, as "word N: FIRST 0xAAAA, SECOND
// 0xBBBB" ("word 3: wrote 0x1234, reads 0xFFFF"); the password word's
// values are never shown, only that it differs.
std::string word_difference(int n, const std::string& first, std::uint16_t a, const std::string& second,
                            std::uint16_t b);
inline constexpr const char* kPasswordDiffers = " (the password) differs";

}  // namespace cli
