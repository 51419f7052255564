// Chaoticon: the logistic-map pattern generator. Eleven inlets take the
// pattern parameters, the duplicate lists and the x0-fit request; every
// accepted change refits the two multipliers and sends the pattern out of
// the one outlet as a list of floats.
#pragma once

#include <cstdint>

#include "ext.h"
#include "pattern.h"

// Buffers of the computation, kept from one update to the next (C++ side).
struct chaoticon_work;

typedef struct _chaoticon {
    t_object ob;             // host header, always first
    int32_t patLen;          // inlet 0
    int32_t seqStart;        // inlet 1
    int32_t seqLen;          // inlet 2; lowered to patLen by each computation
    int32_t nMult;           // inlet 3
    double k;                // inlet 4, kept within 0 ... 4
    double x0;               // inlet 5
    double kIncrement;       // inlet 6
    double kIncEff;          // effective K increment of the last computation
    double mult;             // inlet 9
    void *x0FitProxy;        // inlet 10
    void *dupTransProxy;     // inlet 8
    void *dupX0Proxy;        // inlet 7
    long inletNum;           // written by the proxies before each message
    t_atom *dupX0;           // x0 offsets of the duplicates, atoms as they came
    t_atom *dupTrans;        // transpositions of the duplicates
    int32_t dupX0Len;        // atoms in use; the array may be larger
    int32_t dupTransLen;
    double x0Mult;           // unit of the x0 offsets (fitted)
    double kIncMult;         // unit of kIncrement (fitted)
    void *outlet;
    chaoticon_work *work;
} t_chaoticon;

// The computation on the instance (compute.cpp): the two fits and the
// pattern, with what the instance keeps written back.
double instanceKIncMult(t_chaoticon *x);
double instanceX0Mult(t_chaoticon *x);
// argvOut: freshly allocated, released by the caller with free()
void instancePattern(t_chaoticon *x, t_atom **argvOut, int32_t *argvOutLen);

// The sizes a message may change, checked before it is taken (limits.cpp)
struct chaoticon_sizes {
    int32_t patLen, seqStart, seqLen, nMult, dupX0Len, dupTransLen;
};
chaoticon_sizes sizesOf(const t_chaoticon *x);
// True when an update with these sizes stays within the bounds; otherwise
// posts one line saying why and returns false.
bool admits(const t_chaoticon *x, const chaoticon_sizes &s);

// Map steps of one update at most, fits included.
constexpr int64_t CHAOTICON_MAX_STEPS = pattern::kMaxUpdateSteps;
