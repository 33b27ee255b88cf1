#include "record/pager_as_read.h"

#include <algorithm>
#include <array>

#include "record/image_layout.h"
#include "record/working_record.h"

namespace {

struct Changes {
  std::array<bool, 4> address{};
  std::array<bool, kOptionFields> option{};
  bool frequency = false;
};

bool held = false;
std::array<std::uint16_t, kImageWords> as_read{};
Changes changes;
bool run_password = false;

bool option_changed(OptionField field) { return changes.option[static_cast<std::size_t>(field)]; }

}  // namespace

void note_address_changed(int n) { changes.address[static_cast<std::size_t>(n)] = true; }
void note_option_changed(OptionField field) { changes.option[static_cast<std::size_t>(field)] = true; }
void note_frequency_changed() { changes.frequency = true; }

void give_password(std::uint32_t password) {
  PassWord = password;
  run_password = true;
}

bool password_given() { return run_password; }

void remember_image_as_read() {
  for (int n = 0; n < kImageWords; ++n) as_read[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(eeprom[n]);
  held = true;
  changes = {};
}

void forget_image_as_read() {
  held = false;
  changes = {};
}

void reset_pager_as_read() {
  forget_image_as_read();
  run_password = false;
}

bool frequency_as_read() { return held && !changes.frequency; }

void keep_what_nobody_changed(std::uint32_t* image) {
  if (!held) return;
  const auto keep = [&](int n) { image[n] = as_read[static_cast<std::size_t>(n)]; };
  for (int n = 0; n < 4; ++n) {
    const int first = kAddressSlots + 2 * n, second = first + 1;
    if (!changes.address[static_cast<std::size_t>(n)]) {
      keep(first);
      keep(second);
    } else {
      // The low byte of the second word carries no bit of the address.
      image[second] =
          (image[second] & ~kAddressForeignBits) | (as_read[static_cast<std::size_t>(second)] & kAddressForeignBits);
    }
  }
  if (frequency_as_read())
    for (const int n : {kFrequencyMhzSlot, kFrequencyFractionSlot, kNLowSlot, kRSlot}) keep(n);
  // Word 13 by its parts: the N bits follow the frequency, the count the
  // re-alert time, and the bits above them are the pager's own.
  const std::uint32_t read13 = as_read[kCounterSlot];
  const std::uint32_t built13 = image[kCounterSlot];
  image[kCounterSlot] = (read13 & ~(kNHighBits | kReAlertCountBits)) |
                        ((frequency_as_read() ? read13 : built13) & kNHighBits) |
                        ((option_changed(OptionField::kReAlertTime) ? built13 : read13) & kReAlertCountBits);
  if (!run_password) keep(kPasswordSlot);
  for (const int n : kLcdSlots) keep(n);
  // The texts follow the language; unless it is another language than the
  // pager's, the pager's own texts (or its word sum) stay.
  if (!option_changed(OptionField::kPagerLanguage) || ((image[kSpfSlot] ^ as_read[kSpfSlot]) & kSpfLanguage) == 0)
    for (int n = kMessageSlot; n < kMessageEnd; ++n) keep(n);
  for (int n = kMessageEnd; n < kImageWords; ++n) keep(n);
}
