// Tonefold: keeps the last pattern, held keys, main scale and sub scale,
// and after every list sends the pattern fitted onto them.
#pragma once

#include <cstdint>

#include "ext.h"
#include "numeric.h"

typedef struct _tonefold {
    t_object ob;         // host header, always first
    long inletNum;       // written by the proxy before each message
    void *proxies[5];    // inlets 5, 4, 3, 2, 1, in creation order
    void *outlet;
    // the four lists as the fitting reads them, integers taken from the
    // atoms once as they arrive (a float truncated, saturated to 32 bits,
    // a symbol 0)
    int32_t *keys;       // held keys (inlet 1)
    int32_t keysLen;
    int32_t *pattern;    // pattern (inlet 0)
    int32_t patternLen;
    int32_t *mainScale;  // main scale (inlet 2)
    int32_t mainScaleLen;
    int32_t *subScale;   // sub scale (inlet 3)
    int32_t subScaleLen;
    int32_t scaleSize;   // main-scale steps per octave
    int32_t octaveRange; // always 1 ... 6
    int32_t chromatic;   // set by the test on the latest main scale
} t_tonefold;

// The longest list an inlet stores: the most atoms one host message carries.
inline constexpr long TONEFOLD_MAX_LIST = MESSAGE_MAX_ATOMS;

// lists.cpp: the stored lists and what is sent from them.
// Stores n atoms as integers into an array that grows only when a longer
// list arrives.
void tonefold_store(int32_t **array, int32_t *len, long n, const t_atom *atoms);
// Sets chromatic from a main scale as it arrives and posts the mode.
void tonefold_chromatic_test(t_tonefold *x, long n, const t_atom *atoms);
// Sends the fitting of the stored data, or the missing note for every
// pattern value while some of it is missing.
void tonefold_output(t_tonefold *x, t_symbol *selector);
