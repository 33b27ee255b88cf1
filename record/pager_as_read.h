// A pager's image as the last good read found it, and the fields the
// operator has changed since. A write after a good read encodes only the
// fields the operator changed; every other bit goes back as the pager held
// it: the password, the LCD words, the message area (unless another
// language is written), the upper bits of word 13, the address pairs of
// the addresses nobody changed and the low bytes of every address's second
// word, the frequency digits with the synthesizer's dividers, and the
// re-alert count. Without a good read the write builds every word from the
// record.
#pragma once

#include <cstdint>

#include "record/option_values.h"

// The editing operations and the command line note each change here.
void note_address_changed(int n);  // 0 to 3: Address A to D
void note_option_changed(OptionField field);
void note_frequency_changed();

// The password of the run (--password, KM7704_PASSWORD): it replaces the
// pager's own password word also after a read. It stays given across reads.
void give_password(std::uint32_t password);
bool password_given();

// After a good read: eeprom[] as read becomes the image a write keeps, and
// no field counts as changed.
void remember_image_as_read();
// Before a read, and on a fresh record: the next write builds every word.
void forget_image_as_read();
// Forgets the image, the changes and the password of the run.
void reset_pager_as_read();

// Whether the next write takes the frequency words and the dividers (words
// 10, 11, 13 bits 8-11, 14 and 15) from the image as read.
bool frequency_as_read();

// After the image was built from the record: each word or bit of a field
// nobody changed since the last good read put back as read. Nothing without
// a good read.
void keep_what_nobody_changed(std::uint32_t* image);
