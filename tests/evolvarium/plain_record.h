// The record searches as written: every run computed one at a time by the
// plain loops of tests/pattern, with the record rules (direction, bound,
// run-limit line, fallback) stated once more. The production searches must
// give exactly these results and lines.
#pragma once

#include "ext.h"
#include "plain.h"
#include "record_pattern.h"
#include "searches.h"

namespace plain_record {

inline double kIncMult(const t_modvar *m) {
    const pattern::View v = recordView(m);
    if (pattern::kIncFitSteps(v, pattern::kStartRecord) > RECORD_MAX_SWEEP_STEPS) return 1.0;
    return pattern::plain::fitKIncMult(v, pattern::kStartRecord).kIncMult;
}

inline double search(const pattern::View &v, pattern::Field field, bool negative, double bound, const char *line,
                     double fallback) {
    pattern::SearchRule rule;
    rule.field = field;
    rule.start = negative ? -pattern::kStartRecord : pattern::kStartRecord;
    rule.truncateDiffs = false;
    rule.bound = bound;
    rule.runLimit = SEARCH_MAX_RUNS;
    pattern::Search found;
    if (recordComputesNothing(v)) {
        found.runs = 1;
        found.delta = 2 * rule.start;
    } else {
        found = pattern::plain::searchDelta(v, rule);
    }
    if (found.runs < SEARCH_MAX_RUNS) return found.delta;
    object_post(nullptr, line, found.delta);
    return fallback;
}

inline void clampSeqLen(t_modvar *m) {
    if (m->seqLen > m->patLen) m->seqLen = m->patLen;
}

inline double x0Mult(t_modvar *m) {
    m->x0Mult = 1.0;
    clampSeqLen(m);
    const bool hasFirst = m->duplicates > 0 && m->dupX0 && m->dupTrans;
    const double offset = hasFirst ? m->dupX0[0] : 0.0;
    const double trans = hasFirst ? m->dupTrans[0] : 0.0;
    pattern::View v = recordView(m);
    v.dupX0 = &offset;
    v.dupTrans = &trans;
    v.dupX0Len = v.dupTransLen = 1;
    return search(v, pattern::Field::X0, m->x0 >= 0.5, 0.5, "X0 LIMIT ERROR %f", 0.01);
}

inline double kStep(t_modvar *m) {
    clampSeqLen(m);
    return search(recordView(m), pattern::Field::K, m->k > 3.9, 0.5, "K INC LIMIT ERROR %f", 0.001);
}

inline double kIncStep(t_modvar *m) {
    clampSeqLen(m);
    return search(recordView(m), pattern::Field::KIncrement, m->kIncrement > 5, 4.0, "K INC INC LIMIT ERROR %f", 0.1);
}

}  // namespace plain_record
