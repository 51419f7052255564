// fitKIncMult and the perturbation search. Each run of a search depends on
// the previous one only through the decision to go on, and the step it
// would try next is known in advance; so a few runs are computed at once
// and then judged in order, exactly as the one-at-a-time loop judges them.
// Runs beyond the one that ends the search are thrown away unseen.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine.h"
#include "fitrules.h"
#include "shape.h"

namespace pattern {

using detail::kMaxTrials;

namespace {

// A sweep that samples the first iterate from a start in 0 ... 1 is
// monotone in K: K*v and then *(1 - v) only round, and rounding keeps
// order; so do the float rounding, the rescaling by a positive span and
// the transposition. K moves one way within a run (by a finite increment of
// either sign), so the values never turn, except that the second value may
// count against the two zeros the count starts from: at most one turning
// point, never ten. Such a sweep runs until the increment reaches 1, and
// computing it would change nothing.
bool sweepCannotTurn(const View &sweep) {
    if (sweep.seqStart > 1) return false;
    const double start = sweep.x0 + sweep.dupX0[0] * sweep.x0Mult;
    // finite K all along: |k| and every increment far below overflow
    return start >= 0 && start <= 1 && std::fabs(sweep.k) <= 1e300 && std::isfinite(sweep.dupTrans[0]);
}

// The distance of fitrules.h, two differences at a time: a pair that both
// lie within one unit truncates to 0 + 0, which leaves the sum as it is.
double distanceOf(const double *trial, const double *reference, size_t n, double mult, bool truncate) {
    if (!truncate) return detail::distance(trial, reference, n, mult, truncate);
    typedef double d2 __attribute__((vector_size(16)));
    const d2 one = {1.0, 1.0};
    double sum = 0;
    size_t j = 0;
    for (; j + 2 <= n; j += 2) {
        d2 t, r;
        std::memcpy(&t, trial + j, sizeof t);
        std::memcpy(&r, reference + j, sizeof r);
        const d2 d = t - r;
        const d2 a = d < 0 ? -d : d;  // NaN fails "< one" and takes the exact path
        if ((a < one)[0] && (a < one)[1]) continue;
        sum += detail::distanceTerm(d[0], true);
        sum += detail::distanceTerm(d[1], true);
    }
    for (; j < n; ++j) sum += detail::distanceTerm(trial[j] - reference[j], true);
    return sum / (mult * static_cast<double>(n));
}

}  // namespace

KIncFit fitKIncMult(const View &v, double startIncrement, Workspace &ws) {
    detail::SweepView sweep(v, startIncrement);
    const size_t count = static_cast<size_t>(valueCount(sweep.view));
    ws.batch.resize(count * kMaxTrials);
    KIncFit fit;
    double inc = startIncrement;
    if (sweepCannotTurn(sweep.view)) {
        for (; inc < 1 && fit.runs < kSweepRunLimit; inc *= 2) ++fit.runs;
        fit.kIncMult = inc;
        return fit;
    }
    while (inc < 1 && fit.runs < kSweepRunLimit) {
        double tried[kMaxTrials];
        int32_t trials = 0;
        for (double next = inc; trials < kMaxTrials && next < 1 && fit.runs + trials < kSweepRunLimit; next *= 2)
            tried[trials++] = next;
        Outcome oc[kMaxTrials];
        detail::genBatch(sweep.view, Field::KIncrement, tried, trials, ws, ws.batch.data(), oc);
        for (int32_t b = 0; b < trials; ++b) {
            ++fit.runs;
            inc = 2 * tried[b];
            if (detail::turningPoints(ws.batch.data() + b * count, count) >= 10) {
                fit.kIncMult = inc;
                return fit;
            }
        }
    }
    fit.kIncMult = inc;
    return fit;
}

Search searchDelta(const View &v, const SearchRule &rule, Workspace &ws) {
    const size_t count = static_cast<size_t>(valueCount(v));
    const double base = detail::fieldValue(v, rule.field);
    ws.reference.resize(count);
    ws.batch.resize(count * kMaxTrials);

    Search search;
    double delta = rule.start;
    double dist = 0;
    bool first = true;
    for (;;) {
        // the runs the loop would make next if none of them ended it
        double deltas[kMaxTrials], values[kMaxTrials];
        int32_t trials = 0;
        if (first) values[trials++] = base;  // the reference rides along with the first runs
        for (double d = delta; trials < kMaxTrials && d < rule.bound && search.runs + trials - first < rule.runLimit;) {
            d = 2 * d;
            deltas[trials] = d;
            values[trials++] = base + d;
        }
        if (trials == 0) break;
        Outcome oc[kMaxTrials];
        detail::genBatch(v, rule.field, values, trials, ws, ws.batch.data(), oc);
        int32_t b = 0;
        if (first) {
            std::copy(ws.batch.begin(), ws.batch.begin() + count, ws.reference.begin());
            search.reference = oc[0];
            b = 1;
            first = false;
        }
        for (; b < trials; ++b) {
            if (!(dist < 0.02 && delta < rule.bound && search.runs < rule.runLimit)) break;
            ++search.runs;
            delta = deltas[b];
            dist = distanceOf(ws.batch.data() + b * count, ws.reference.data(), count, v.mult, rule.truncateDiffs);
        }
        if (!(dist < 0.02 && delta < rule.bound && search.runs < rule.runLimit)) break;
    }
    search.delta = delta;
    return search;
}

SearchRule x0RuleInstance(const View &v) {
    SearchRule rule;
    rule.field = Field::X0;
    rule.start = v.x0 < 0.5 ? x0StartInstance : -x0StartInstance;
    rule.truncateDiffs = true;
    rule.bound = std::numeric_limits<double>::infinity();
    rule.runLimit = x0RunLimitInstance;
    return rule;
}

View x0SearchView(const View &v, Workspace &ws) {
    View zeroed = v;
    ws.zeros.assign(static_cast<size_t>(std::max<int32_t>(v.dupX0Len, 0)), 0.0);
    zeroed.dupX0 = ws.zeros.data();
    zeroed.x0Mult = 1.0;
    return zeroed;
}

Search fitX0Mult(const View &v, Workspace &ws) {
    const View zeroed = x0SearchView(v, ws);
    return searchDelta(zeroed, x0RuleInstance(v), ws);
}

}  // namespace pattern
