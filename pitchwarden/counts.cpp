// The outstanding note-ons of each pitch and the rule that decides which
// pairs pass.
#include <cstdint>
#include <cstring>
#include <limits>

#include "pitchwarden.h"

void pitchwarden_pair(t_pitchwarden *x, t_symbol *selector, const t_atom *pair) {
    t_atom_long pitch = atom_getlong(pair);
    t_atom_long velocity = atom_getlong(pair + 1);
    // a pitch outside the note range is counted and sent as pitch 0
    if (pitch < 0 || pitch >= PITCHWARDEN_PITCHES) pitch = 0;
    bool noteOn = velocity > 0;

    int32_t &count = x->noteCounts[pitch];
    if (noteOn) {
        if (count < std::numeric_limits<int32_t>::max()) ++count;
    } else if (count > 0) {
        --count;
    }
    // a note-off that leaves other voices sounding is held back
    if (!noteOn && count > 0) return;

    // sent from a buffer of our own: the chain it sets off may come back here
    t_atom out[2];
    atom_setlong(out, pitch);
    atom_setlong(out + 1, velocity);
    outlet_anything(x->outlet, selector, 2, out);
}

void pitchwarden_reset(t_pitchwarden *x) { std::memset(x->noteCounts, 0, sizeof x->noteCounts); }
