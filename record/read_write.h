// F1 and F4 of the main screen: writing the working record into the pager
// and reading the pager into it. Both report on the status line (row 20),
// wait for a key, and return 2. F1 puts bits kept from a read back only
// onto the pager they were read from (record/pager_as_read.h).
#pragma once

// Builds the image from the record (image slots 0 to 19 and the message
// area) without sending it.
void build_image();

// The transfers of F1 and F4 without the screen, for use between adapter
// enable and adapter release.
// Builds the image and writes it; true when every word was taken and reads
// back as sent.
bool send_image();
// After a good fetch (eeprom[] holds what the pager holds): builds the image
// and writes only the words that differ, then verifies all of them.
bool send_changed_image();
// Reads the image twice and decodes its addresses into eepary[1..4]; true
// when the marker word is there and both reads agree.
bool fetch_image();
// After a good fetch: the addresses, SPF word, language, date format,
// re-alert state and period, frequency digits and the frequency into the
// record; the pager's dividers stay in the image as read, and the image
// becomes the one a write keeps bits of.
void take_image();
// After the display: the SPF word as read goes to eepary[9], for image word 9.
void keep_spf_as_read();

int write_English();
int read_English();
