// F2: the operator's help guide. A menu of five items; the digits 1 to 5
// open a page, any key then closes the guide. Exactly two key reads.
#pragma once

void eeprom_1();

void ConnectIndecate();
void ExecuteStep();
void OperateWay();
void NoteOption();
void ErrorIndicate();
