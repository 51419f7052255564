// The bounds of one update. A message runs both fits and the pattern on the
// host's thread before it returns, so a message whose sizes would make that
// take long (or make a list longer than the host can carry) is refused as a
// whole: one console line says why, and every parameter stays as it was.
// No default or usual setting comes near either bound; the defaults need
// some 6,200 map steps.
#include <cinttypes>

#include "chaoticon.h"
#include "numeric.h"
#include "pattern.h"

chaoticon_sizes sizesOf(const t_chaoticon *x) {
    return {x->patLen, x->seqStart, x->seqLen, x->nMult, x->dupX0Len, x->dupTransLen};
}

bool admits(const t_chaoticon *x, const chaoticon_sizes &s) {
    // counts only: the View's lists are never read here
    pattern::View v;
    v.patLen = s.patLen;
    v.seqStart = s.seqStart;
    v.seqLen = s.seqLen;
    v.nMult = s.nMult;
    v.k = x->k;
    v.kIncrement = x->kIncrement;
    v.kIncMult = x->kIncMult;
    v.x0 = x->x0;
    v.dupX0Len = s.dupX0Len;
    v.dupTransLen = s.dupTransLen;

    const int64_t values = pattern::valueCount(v);
    if (values > MESSAGE_MAX_ATOMS) {
        object_post(NULL, "Pattern too long: %ld values (at most %ld)", (long)values, MESSAGE_MAX_ATOMS);
        return false;
    }
    // the most work the two fits and the output can do, each at its run limit
    const int64_t steps = pattern::instanceUpdateSteps(v);
    if (steps > CHAOTICON_MAX_STEPS) {
        object_post(NULL, "Pattern too slow: %" PRId64 " map steps per update (at most %" PRId64 ")", steps,
                    CHAOTICON_MAX_STEPS);
        return false;
    }
    return true;
}
