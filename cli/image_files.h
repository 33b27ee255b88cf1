// Pager images in files for the commands: a pager file by name, or the
// same 512 bytes on standard input and output ("-"), never a terminal.
#pragma once

#include <string>

#include "cli/chip_access.h"

namespace cli {

// FILE's 256 words, or standard input's for "-"; a usage failure when it is
// missing or not a pager file.
Words load_image(const std::string& path);
// Standard output must not be a terminal: an image there is no use to anyone.
void require_output_not_terminal(const char* what);
void write_image_to_output(const Words& words);

}  // namespace cli
