#include "edit/editing.h"

#include "record/working_record.h"

// Field editing is not built yet. SPACE, F5 and F6 already keep the cursor
// on its field, as the editing operations do on every path; digit entry
// returns at once and the cursor moves on.
void spf_value() { --list; }
void value_inc() { --list; }
void value_dec() { --list; }
void number_input(std::int16_t, std::int16_t) {}
