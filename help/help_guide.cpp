#include "help/help_guide.h"

// The help guide is not built yet: F2 returns at once.
void eeprom_1() {}
