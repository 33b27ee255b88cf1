// Showing on the main screen what a read brought into the working record:
// the four addresses and the six options (not the frequency).
#pragma once

void display_back();
