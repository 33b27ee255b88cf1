// F2: the operator's help guide.
#pragma once

void eeprom_1();
