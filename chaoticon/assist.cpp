// The help texts of Chaoticon's inlets and outlet.
#include <cstdio>

#include "chaoticon.h"

// Writes the hint for the outlet or for one inlet into the host's text buffer; an inlet index
// outside 0 to 9 matches neither branch and leaves the buffer as it was.
void chaoticon_assist(t_chaoticon *, void *, long direction, long index, char *text) {
    // An entry's position is its inlet number, and each holds exactly one %ld for that number.
    static const char *const inlets[] = {
        "Inlet %ld: Pattern length",
        "Inlet %ld: Sequence start",
        "Inlet %ld: Sequence length",
        "Inlet %ld: Operand 2 N multiplier (spaces between iterations)",
        "Inlet %ld: Operand 3 K parameter",
        "Inlet %ld: Operand 4 x0",
        "Inlet %ld: Operand 5 K increment",
        "Inlet %ld: x0 values for duplicates (list, increases pattern length)",
        "Inlet %ld: Transposition values for duplicates (list, increases pattern length)",
        "Inlet %ld: Note value multiplier",
    };
    if (direction == ASSIST_OUTLET)
        snprintf(text, ASSIST_MAX_STRING_LEN, "Sum of Squares of Inlets");
    else if (index >= 0 && index < 10)
        snprintf(text, ASSIST_MAX_STRING_LEN, inlets[index], index);
}
