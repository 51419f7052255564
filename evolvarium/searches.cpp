// The record searches: which field each one varies, its direction, bound,
// run-limit message and fallback, and the bounded work of a breeding.
#include "searches.h"

#include "ext.h"
#include "numeric.h"
#include "record_pattern.h"

namespace {

using pattern::Field;
using pattern::View;

constexpr int64_t SWEEP_MAX_RUNS = 52;  // the K sweep from 2^-52 runs at most this often

struct RecordSearch {
    Field field;
    bool negative;  // delta starts at -2^-52
    double bound;
    const char *limitLine;
    double fallback;
};

double runSearch(const View &v, const RecordSearch &s, t_breedwork *work) {
    if (work && work->exceeded) return s.fallback;
    pattern::SearchRule rule;
    rule.field = s.field;
    rule.start = s.negative ? -pattern::kStartRecord : pattern::kStartRecord;
    rule.truncateDiffs = false;
    rule.bound = s.bound;
    rule.runLimit = SEARCH_MAX_RUNS;

    pattern::Search found;
    if (recordComputesNothing(v)) {
        // empty reference and trial: the first distance is 0 / 0 and ends the search
        found.runs = 1;
        found.delta = 2 * rule.start;
    } else if (work) {
        found = pattern::searchDelta(v, rule, work->ws, work);
        if (work->exceeded) return s.fallback;
    } else {
        pattern::Workspace ws;
        found = pattern::searchDelta(v, rule, ws);
    }
    if (found.runs >= SEARCH_MAX_RUNS) {
        object_post(nullptr, s.limitLine, found.delta);
        return s.fallback;
    }
    return found.delta;
}

// The reference run of genPattern on the record writes the clamp there.
void clampSeqLen(t_modvar *m) {
    if (m->seqLen > m->patLen) m->seqLen = m->patLen;
}

}  // namespace

double fitKIncMult(const t_modvar *m, t_breedwork *work) {
    const View v = recordView(m);
    const int64_t mapSteps = pattern::kIncFitSteps(v, pattern::kStartRecord);
    pattern::Workspace fresh;
    pattern::Workspace &ws = work ? work->ws : fresh;
    // beyond the record form's own bound the sweep is not run and gives 1.0
    if (mapSteps > RECORD_MAX_SWEEP_STEPS) return recordKIncMult(m, ws);
    const int64_t steps = num::add_sat(mapSteps, num::mul_sat(SWEEP_MAX_RUNS * pattern::kSweepLen, BREED_VALUE_STEPS));
    if (work && !pattern::charge(*work, steps)) return 1.0;
    return recordKIncMult(m, ws);
}

double fitX0Mult(t_modvar *m, t_breedwork *work) {
    m->x0Mult = 1.0;
    clampSeqLen(m);
    // the first duplicate alone, with its offset (times x0Mult 1) and its
    // transposition; a record without duplicates lends 0 and 0
    const bool hasFirst = m->duplicates > 0 && m->dupX0 && m->dupTrans;
    const double offset = hasFirst ? m->dupX0[0] : 0.0;
    const double trans = hasFirst ? m->dupTrans[0] : 0.0;
    View v = recordView(m);
    v.dupX0 = &offset;
    v.dupTrans = &trans;
    v.dupX0Len = v.dupTransLen = 1;
    return runSearch(v, {Field::X0, m->x0 >= 0.5, 0.5, "X0 LIMIT ERROR %f", 0.01}, work);
}

double fitKStep(t_modvar *m, t_breedwork *work) {
    clampSeqLen(m);
    return runSearch(recordView(m), {Field::K, m->k > 3.9, 0.5, "K INC LIMIT ERROR %f", 0.001}, work);
}

double fitKIncStep(t_modvar *m, t_breedwork *work) {
    clampSeqLen(m);
    return runSearch(recordView(m), {Field::KIncrement, m->kIncrement > 5, 4.0, "K INC INC LIMIT ERROR %f", 0.1},
                     work);
}
