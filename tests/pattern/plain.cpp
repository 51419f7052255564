// The pattern step by step, one orbit at a time, as the computation is
// written, and the searches one run at a time: the yardstick of pattern/.
#include "plain.h"

#include <cmath>
#include <vector>

#include "fitrules.h"
#include "shape.h"

namespace pattern::plain {

namespace {

// The map step as written.
double mapStep(double K, double x) { return (K * x) * (1.0 - x); }

// Adds delta to the field's value in v, not to the one in copy, so successive trials do not pile
// up on each other. The other fields of copy stay as they are.
void setField(View &copy, const View &v, Field field, double delta) {
    switch (field) {
    case Field::X0: copy.x0 = v.x0 + delta; break;
    case Field::K: copy.k = v.k + delta; break;
    case Field::KIncrement: copy.kIncrement = v.kIncrement + delta; break;
    }
}

}  // namespace

Outcome genPattern(const View &v, std::vector<double> &out) {
    detail::Shape sh = detail::shapeOf(v, v.k, v.kIncrement);
    // Filled in before the early return, so the clamped seqLen and the increment are reported even
    // when there are no values.
    Outcome oc{sh.seqLen, sh.inc};
    out.clear();
    if (sh.empty) return oc;

    const int32_t patLen = v.patLen;
    const int32_t seqLen = sh.seqLen;
    const int32_t n = sh.duplicates;
    // Shared by the duplicates without clearing: which places are written depends only on the
    // shape and nMult, so each duplicate overwrites the same ones, and the rest stay 0.
    std::vector<float> samples(static_cast<size_t>(patLen), 0.0f);
    out.resize(static_cast<size_t>(n) * patLen);

    for (int32_t i = 0; i < n; ++i) {
        const double start = v.x0 + v.dupX0[i] * v.x0Mult;
        double K = v.k;
        double lo = 999.9, hi = -999.9;
        for (int64_t s = 0; s < sh.sCount; ++s) {
            double x = start;
            for (int64_t w = 0; w < sh.warm; ++w) x = mapStep(K, x);
            int64_t l = 0;
            const int64_t last = int64_t{seqLen - 1} * v.nMult;
            // Stores every nMult-th iterate: seqLen 16 with nMult 2 runs j from 0 to 30 and keeps
            // the even ones. A negative last means no step at all.
            for (int64_t j = 0; j <= last; ++j) {
                x = mapStep(K, x);
                int64_t p = s * seqLen + l;
                if (j == int64_t{v.nMult} * l && p < patLen) {
                    samples[static_cast<size_t>(p)] = static_cast<float>(x);
                    if (lo > x) lo = x;
                    if (x > hi) hi = x;
                    ++l;
                }
            }
            // Repeated addition is part of the exact result; k + s * inc could round differently.
            K = K + sh.inc;
        }
        const double span = hi - lo;
        const double trans = v.dupTrans[i];
        for (int32_t j = 0; j < patLen; ++j) {
            double value = span == 0 ? 0.0 : (v.mult * (static_cast<double>(samples[j]) - lo)) / span;
            out[static_cast<size_t>(i) * patLen + j] = value + trans;
        }
    }
    return oc;
}

// The increment is doubled after each run, so the result is twice the one last tried: 32 runs from
// 1e-15 end at 4.294967296e-06.
KIncFit fitKIncMult(const View &v, double startIncrement) {
    detail::SweepView sweep(v, startIncrement);
    KIncFit fit;
    std::vector<double> values;
    int32_t changes = 0;
    while (changes < 10 && sweep.view.kIncrement < 1 && fit.runs < kSweepRunLimit) {
        genPattern(sweep.view, values);
        ++fit.runs;
        sweep.view.kIncrement = 2 * sweep.view.kIncrement;
        changes = detail::turningPoints(values.data(), values.size());
    }
    fit.kIncMult = sweep.view.kIncrement;
    return fit;
}

// Here delta is doubled before each run, so the first trial uses twice rule.start and the returned
// delta is the last one tried.
Search searchDelta(const View &v, const SearchRule &rule) {
    Search search;
    std::vector<double> reference, trial;
    search.reference = genPattern(v, reference);
    View copy = v;
    copy.seqLen = search.reference.seqLen;
    double delta = rule.start;
    double dist = 0;
    // A distance that is not a number fails the first comparison and ends the search. The bound is
    // checked before doubling, so delta can reach or pass it.
    while (dist < 0.02 && delta < rule.bound && search.runs < rule.runLimit) {
        ++search.runs;
        delta = 2 * delta;
        setField(copy, v, rule.field, delta);
        genPattern(copy, trial);
        dist = detail::distance(trial.data(), reference.data(), trial.size(), v.mult, rule.truncateDiffs);
    }
    search.delta = delta;
    return search;
}

}  // namespace pattern::plain
