// The record searches: which field each one varies, its direction, bound,
// run-limit message and fallback, and the bounded work of a breeding.
#include "searches.h"

#include <limits>

#include "ext.h"
#include "plain.h"
#include "record.h"

namespace {

using pattern::Field;
using pattern::View;

constexpr double kStart = 2.220446049250313e-16;  // 2^-52
constexpr int64_t kSweepRuns = 52;                // the K sweep from 2^-52 runs at most this often

struct RecordSearch {
    Field field;
    bool negative;  // delta starts at -2^-52
    double bound;
    const char *limitLine;
    double fallback;
};

int64_t plusSat(int64_t a, int64_t b) {
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<int64_t>::max() : r;
}

int64_t timesSat(int64_t a, int64_t b) {
    int64_t r;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<int64_t>::max() : r;
}

// The record's genPattern computes nothing beyond these sizes (record.h).
bool computesNothing(const View &v) {
    return pattern::valueCount(v) > RECORD_MAX_VALUES || pattern::mapSteps(v) > RECORD_MAX_MAP_STEPS;
}

double runSearch(const View &v, const RecordSearch &s, t_breedwork *work) {
    if (work && work->exceeded) return s.fallback;
    pattern::SearchRule rule;
    rule.field = s.field;
    rule.start = s.negative ? -kStart : kStart;
    rule.truncateDiffs = false;
    rule.bound = s.bound;
    rule.runLimit = SEARCH_MAX_RUNS;

    pattern::Search found;
    if (computesNothing(v)) {
        // empty reference and trial: the first distance is 0 / 0 and ends the search
        found.runs = 1;
        found.delta = 2 * rule.start;
    } else if (work && work->plain) {
        found = pattern::plain::searchDelta(v, rule);
        work->used = plusSat(work->used, timesSat(found.runs + 1, runWork(v)));
    } else {
        found = searchRecordFast(v, rule, work);
        if (work && work->exceeded) return s.fallback;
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

int64_t runWork(const View &v) {
    return plusSat(pattern::mapSteps(v), timesSat(pattern::valueCount(v), BREED_VALUE_STEPS));
}

bool chargeWork(t_breedwork *work, int64_t steps) {
    if (!work) return true;
    if (work->exceeded) return false;
    if (steps > work->limit - work->used) {
        work->exceeded = true;
        return false;
    }
    work->used += steps;
    return true;
}

double fitKIncMult(const t_modvar *m, t_breedwork *work) {
    const View v = pattern::recordView(m);
    const int64_t mapSteps = pattern::kIncFitSteps(v, pattern::kIncStartRecord);
    // beyond the record form's own bound the sweep is not run and gives 1.0
    if (mapSteps > RECORD_MAX_SWEEP_STEPS) return pattern::fitKIncMult(m);
    const int64_t steps = plusSat(mapSteps, timesSat(kSweepRuns * pattern::kSweepLen, BREED_VALUE_STEPS));
    if (work && work->plain) {
        work->used = plusSat(work->used, steps);
        return pattern::plain::fitKIncMult(v, pattern::kIncStartRecord).kIncMult;
    }
    if (!chargeWork(work, steps)) return 1.0;
    return pattern::fitKIncMult(m);
}

double fitX0Mult(t_modvar *m, t_breedwork *work) {
    m->x0Mult = 1.0;
    clampSeqLen(m);
    // the first duplicate alone, with its offset (times x0Mult 1) and its
    // transposition; a record without duplicates lends 0 and 0
    const bool hasFirst = m->duplicates > 0 && m->dupX0 && m->dupTrans;
    const double offset = hasFirst ? m->dupX0[0] : 0.0;
    const double trans = hasFirst ? m->dupTrans[0] : 0.0;
    View v = pattern::recordView(m);
    v.dupX0 = &offset;
    v.dupTrans = &trans;
    v.dupX0Len = v.dupTransLen = 1;
    return runSearch(v, {Field::X0, m->x0 >= 0.5, 0.5, "X0 LIMIT ERROR %f", 0.01}, work);
}

double fitKStep(t_modvar *m, t_breedwork *work) {
    clampSeqLen(m);
    return runSearch(pattern::recordView(m), {Field::K, m->k > 3.9, 0.5, "K INC LIMIT ERROR %f", 0.001}, work);
}

double fitKIncStep(t_modvar *m, t_breedwork *work) {
    clampSeqLen(m);
    return runSearch(pattern::recordView(m), {Field::KIncrement, m->kIncrement > 5, 4.0, "K INC INC LIMIT ERROR %f", 0.1},
                     work);
}
