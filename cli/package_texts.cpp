// Writes the texts of the Debian package that the program's tables hold, so
// that each is written once: `package_texts description` prints the
// package's extended description, `package_texts udev` its udev rule. The
// build runs it and the package build reads what it wrote.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/backends.h"
#include "cli/option_table.h"

namespace {

// Debian's limit for a line of the extended description, less the space
// that starts it.
constexpr std::size_t kDescriptionWidth = 79;

char hex_digit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

std::string hex4(std::uint16_t value) {
  return {hex_digit(value >> 12U), hex_digit(value >> 8U), hex_digit(value >> 4U), hex_digit(value)};
}

// Each USB device a back end opens, given to the user at the machine's seat
// (logind's uaccess: a desktop login, not one over ssh) and to the plugdev
// group (a login over ssh, a headless board). The file's number puts it
// before 73-seat-late.rules, which acts on the uaccess tag.
std::string udev_rule() {
  std::string rule =
      "# The USB devices km7704 opens: each is the user's at the machine's seat\n"
      "# (TAG+=\"uaccess\") and the plugdev group's, so that no rule of the user's\n"
      "# own is needed. Made by the build from the program's back-end table.\n";
  for (const platform::BackendRow* row : platform::backend_rows()) {
    if (!row->usb_devices) continue;
    for (const platform::UsbDevice& device : row->usb_devices()) {
      rule += std::string("\n# ") + device.name + " (" + row->wired_to + ", --" + row->option + ")\n";
      rule += "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"" + hex4(device.vendor) +
              "\", ATTR{idProduct}==\"" + hex4(device.product) +
              "\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n";
    }
  }
  return rule;
}

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  if (argc == 2 && std::strcmp(argv[1], "description") == 0) text = cli::package_description(kDescriptionWidth);
  if (argc == 2 && std::strcmp(argv[1], "udev") == 0) text = udev_rule();
  if (text.empty()) {
    std::fputs("usage: package_texts description|udev\n", stderr);
    return 2;
  }
  return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
