// The help texts that the host shows for Tonefold's inlets and outlet.
#include <cstdio>

#include "tonefold.h"

// Writes the help text for one inlet or outlet into the buffer the host passes in.
void tonefold_assist(t_tonefold *, void *, long direction, long index, char *text) {
    static const char *const inlets[6] = {
        "Inlet %ld: Pattern sequence (list)", "Inlet %ld: Keys held down (list)", "Inlet %ld: Main scale (list)",
        "Inlet %ld: Sub scale (list)",        "Inlet %ld: Set scale size",        "Inlet %ld: Set max octave Range",
    };
    // An outlet's text ignores index; an inlet index outside 0 ... 5 leaves text unwritten.
    if (direction == ASSIST_OUTLET)
        std::snprintf(text, ASSIST_MAX_STRING_LEN, "Output adjusted note pattern");
    else if (index >= 0 && index < 6)
        std::snprintf(text, ASSIST_MAX_STRING_LEN, inlets[index], index);
}
