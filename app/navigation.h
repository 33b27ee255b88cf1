// The field navigation of the main screen: the cursor moving over the
// fields, and the key dispatch that calls the operation of each key (F1 the
// write, F4 the read, F2 the help guide, SPACE, F5, F6 and the digits the
// field editing).
#pragma once

// The navigation loop: visits fields 1 to 11 in turn, the cursor on each,
// and runs judgekey() there; never returns (Esc ends the program).
[[noreturn]] void process();
// Reads one key and either moves to another field (list) or runs one
// operation.
void judgekey();
