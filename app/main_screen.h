// The main screen: its fixed text and where each field stands on it. The
// field cursor and the key dispatch over it are app/navigation.h's.
#pragma once

struct FieldPosition {
  int col;
  int row;
};

// Where the cursor stands on each field: element n - 1 for field n.
extern const FieldPosition kFieldPositions[11];

void mainwindows();
