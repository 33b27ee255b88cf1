// The main screen: its fixed text, the field cursor and the key dispatch.
#pragma once

struct FieldPosition {
  int col;
  int row;
};

// Where the cursor stands on each field: element n - 1 for field n.
extern const FieldPosition kFieldPositions[11];

void mainwindows();
[[noreturn]] void process();
void judgekey();
