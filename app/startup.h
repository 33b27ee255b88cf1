// Start-up: finding the adapter, preparing the port, and handing over to
// the main screen.
#pragma once

#include <cstdint>

// The program: finds the adapter (or shows the warning screen and ends),
// lowers the EEPROM lines, draws the main screen and runs the navigation
// loop until Esc. Never returns; the run ends through program_end().
[[noreturn]] void km7704_main();

// Leaves the adapter's data register address in lptdata, or shows the
// warning screen and ends the program with status 0.
void port_detect();

// The detection itself: true with lptdata set when an adapter answers.
bool find_adapter();
// One port of the detection: whether the presence loop answers at `base`.
bool adapter_answers_at(std::uint16_t base);
// After detection: lptstat, interrupt line 3 masked, the EEPROM lines low
// and the first port's data register cleared.
void prepare_port();
