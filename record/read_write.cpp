#include "record/read_write.h"

// The transfers to and from the pager are not built yet: both commands
// return at once, and the key dispatch puts the cursor on Address A.
int write_English() { return 2; }
int read_English() { return 2; }
