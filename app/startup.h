// Start-up: finding the adapter, preparing the port, and handing over to
// the main screen.
#pragma once

// The program: finds the adapter (or shows the warning screen and ends),
// lowers the EEPROM lines, draws the main screen and runs the navigation
// loop until Esc. Never returns; the run ends through program_end().
[[noreturn]] void km7704_main();

// Leaves the adapter's data register address in lptdata, or shows the
// warning screen and ends the program with status 0.
void port_detect();
