// F1 and F4 of the main screen: writing the working record into the pager
// and reading the pager into it. Both report on the status line (row 20),
// wait for a key, and return 2.
#pragma once

// Builds the image from the record (image slots 0 to 19 and the message
// area) without sending it.
void build_image();

int write_English();
int read_English();
