// A pager's image as the last good read found it, and the fields the
// operator has changed since. A write after a good read encodes only the
// fields the operator changed; every other bit goes back as the pager held
// it: the password, the LCD words, the message area (unless another
// language is written), the upper bits of word 13, the address pairs of
// the addresses nobody changed and the low bytes of every address's second
// word, the frequency digits with the synthesizer's dividers, and the
// re-alert count. Without a good read the write builds every word from the
// record.
//
// The bits kept belong to the pager they were read from. The screen's F1
// puts them back only after the first four words of the pager in the
// adapter, its marker and its password word read as they were last read or
// written there; after a read that failed since, with another pager or
// none, F1 writes nothing, and the next F1 that finds another pager again
// drops them and writes the screen's values as onto a new pager (one that
// finds the pager they belong to back keeps them).
#pragma once

#include <cstdint>
#include <span>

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
// no field counts as changed. Frequncy now being the pager's, the record's
// N_Counter and R_Counter are not its dividers until a frequency is
// calculated again.
void remember_image_as_read();
// On a fresh record: the next write builds every word.
void forget_image_as_read();
// Forgets the image, the changes and the password of the run.
void reset_pager_as_read();

// A read has started: until it turns out good (remember_image_as_read()),
// no bit is kept, and a kept image it replaces counts as lost.
void note_read_started();
// A write of eeprom[] has ended: after a good one the pager holds it; after
// one that failed each word the pager is checked by may hold either what it
// held before or what was sent.
void note_image_written(bool ok);

// The words that tell whether the pager in the adapter still holds what was
// last read or written there: the first address words, the marker and the
// password word.
std::span<const std::uint8_t> pager_check_addresses();
// Whether a write would put back bits kept from a read, or lost them to a
// read that failed since: F1 then checks the pager first.
bool bits_kept_for_a_pager();
// Whether `words` (read at pager_check_addresses()) are what the pager the
// kept bits belong to holds. Never after a read that failed since.
bool still_the_pager(const std::uint16_t* words);
// The pager is another one: its kept image goes, the image's slots with it
// (0, as on a fresh record); the record keeps the values on the screen.
void drop_image_as_read();

// Whether Frequncy is the one a read found and no frequency calculation has
// run since: N_Counter and R_Counter are then not its dividers.
bool frequency_from_read();

// Whether the next write takes the frequency words and the dividers (words
// 10, 11, 13 bits 8-11, 14 and 15) from the image as read.
bool frequency_as_read();

// After the image was built from the record: each word or bit of a field
// nobody changed since the last good read put back as read. Nothing without
// a good read. A language without texts (5 to 7) keeps the pager's word 19
// only while words 0 to 18 go back as read; otherwise word 19 is their sum.
void keep_what_nobody_changed(std::uint32_t* image);
