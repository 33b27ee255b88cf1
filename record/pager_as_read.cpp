#include "record/pager_as_read.h"

#include <algorithm>
#include <array>
#include <vector>

#include "record/image_layout.h"
#include "record/working_record.h"

namespace {

struct Changes {
  std::array<bool, 4> address{};
  std::array<bool, kOptionFields> option{};
  bool frequency = false;
};

// Whose the kept bits are: nobody's, the pager last read or written, or a
// pager's whose read failed since (the pager in the adapter is not known).
enum class Owner { kNone, kPager, kLost };

// Words 0 to 3 (addresses A and B; A is each pager's own), the marker (no
// blank pager holds it, nor an adapter without one) and the password word:
// six READs.
constexpr std::uint8_t kCheckAddresses[] = {0, 1, 2, 3, kMarkerSlot, kPasswordSlot};
constexpr std::size_t kCheckWords = std::size(kCheckAddresses);

Owner owner = Owner::kNone;
std::array<std::uint16_t, kImageWords> as_read{};
// For each word checked, what the pager may hold: one value, or after a
// write that failed also what was sent.
std::array<std::vector<std::uint16_t>, kCheckWords> pager_holds;
Changes changes;
bool run_password = false;
bool frequency_read = false;

bool held() { return owner == Owner::kPager; }
bool option_changed(OptionField field) { return changes.option[static_cast<std::size_t>(field)]; }

void pager_holds_image() {
  for (std::size_t n = 0; n < kCheckWords; ++n)
    pager_holds[n] = {static_cast<std::uint16_t>(eeprom[kCheckAddresses[n]])};
}

}  // namespace

void note_address_changed(int n) { changes.address[static_cast<std::size_t>(n)] = true; }
void note_option_changed(OptionField field) { changes.option[static_cast<std::size_t>(field)] = true; }
void note_frequency_changed() {
  changes.frequency = true;
  frequency_read = false;
}

void give_password(std::uint32_t password) {
  PassWord = password;
  run_password = true;
}

bool password_given() { return run_password; }

void remember_image_as_read() {
  for (int n = 0; n < kImageWords; ++n) as_read[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(eeprom[n]);
  owner = Owner::kPager;
  pager_holds_image();
  changes = {};
  frequency_read = true;
}

void forget_image_as_read() {
  owner = Owner::kNone;
  changes = {};
}

void reset_pager_as_read() {
  forget_image_as_read();
  run_password = false;
  frequency_read = false;
}

void note_read_started() {
  if (owner == Owner::kPager) owner = Owner::kLost;
}

void note_image_written(bool ok) {
  if (!held()) return;
  if (ok) {
    pager_holds_image();
    return;
  }
  // A write stops anywhere: each word may have been taken or not.
  for (std::size_t n = 0; n < kCheckWords; ++n) {
    const auto sent = static_cast<std::uint16_t>(eeprom[kCheckAddresses[n]]);
    if (std::find(pager_holds[n].begin(), pager_holds[n].end(), sent) == pager_holds[n].end())
      pager_holds[n].push_back(sent);
  }
}

std::span<const std::uint8_t> pager_check_addresses() { return kCheckAddresses; }

bool bits_kept_for_a_pager() { return owner != Owner::kNone; }

bool still_the_pager(const std::uint16_t* words) {
  if (!held()) return false;
  for (std::size_t n = 0; n < kCheckWords; ++n)
    if (std::find(pager_holds[n].begin(), pager_holds[n].end(), words[n]) == pager_holds[n].end()) return false;
  return true;
}

void drop_image_as_read() {
  forget_image_as_read();
  std::fill(eeprom, eeprom + kImageWords, 0u);
}

bool frequency_from_read() { return frequency_read; }

bool frequency_as_read() { return held() && !changes.frequency; }

void keep_what_nobody_changed(std::uint32_t* image) {
  if (!held()) return;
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
  // Without texts, word 19 is the sum of the words before it: the pager's
  // own only while they all go back as read (word 9, the SPF word as read,
  // seldom does).
  const auto unchanged = [&](int n) { return image[n] == as_read[static_cast<std::size_t>(n)]; };
  bool head_as_read = true;
  for (int n = 0; n < kMessageSlot; ++n) head_as_read = head_as_read && unchanged(n);
  if (!message_table(code.language) && !head_as_read) image[kMessageSlot] = word_sum(image);
}
