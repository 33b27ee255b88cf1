// F1 and F4 of the main screen: writing the working record into the pager
// and reading the pager into it.
#pragma once

int write_English();
int read_English();
