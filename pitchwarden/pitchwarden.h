// Pitchwarden: passes a stream of pitch/velocity pairs, holding back each
// note-off that would cut a pitch other voices still sound, and forgets all
// outstanding note-ons on request so that stuck notes can be released.
#pragma once

#include <cstdint>

#include "ext.h"

inline constexpr int PITCHWARDEN_PITCHES = 128;

typedef struct _pitchwarden {
    t_object ob;                                  // host header, always first
    long inletNum;                                // written by the proxy before each message
    void *resetProxy;                             // inlet 1
    void *outlet;
    int32_t noteCounts[PITCHWARDEN_PITCHES];      // outstanding note-ons per pitch, never negative
} t_pitchwarden;

// counts.cpp
// The pair rule: counts one pair and sends it on unless it is a note-off
// that leaves earlier note-ons of its pitch outstanding.
void pitchwarden_pair(t_pitchwarden *x, t_symbol *selector, const t_atom *pair);
void pitchwarden_reset(t_pitchwarden *x);
