// The small rules both searches apply to a finished pattern: the sweep's
// view, the turning-point count, the varied field and the distance. Shared
// by the searches and the plain loops of the tests so that they cannot
// drift apart.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numeric.h"
#include "pattern.h"

namespace pattern::detail {

// The K sweep's working copy: one duplicate (first offset and first
// transposition, each 0 when its list is empty), seqLen 1, patLen 100,
// kIncMult 1, mult 1, kIncrement at the start of the sweep.
struct SweepView {
    SweepView(const View &v, double startIncrement) : view(v) {
        offset = v.dupX0Len > 0 ? v.dupX0[0] : 0.0;
        trans = v.dupTransLen > 0 ? v.dupTrans[0] : 0.0;
        view.dupX0 = &offset;
        view.dupTrans = &trans;
        view.dupX0Len = view.dupTransLen = 1;
        view.seqLen = 1;
        view.patLen = kSweepLen;
        view.kIncrement = startIncrement;
        view.kIncMult = 1.0;
        view.mult = 1.0;
    }
    SweepView(const SweepView &) = delete;
    SweepView &operator=(const SweepView &) = delete;

    View view;
    double offset, trans;
};

// A value counts when the one before it is a peak or a trough by more than
// 0.025 on both sides; the two values before the first are taken as 0.
inline bool turns(double before, double at, double after) {
    return (at > after + 0.025 && at > before + 0.025) || (after - 0.025 > at && before - 0.025 > at);
}

inline int32_t turningPoints(const double *values, size_t n) {
    int32_t changes = 0;
    double prev0 = 0, prev1 = 0;
    for (size_t j = 0; j < n; ++j) {
        if (turns(prev1, prev0, values[j])) ++changes;
        prev1 = prev0;
        prev0 = values[j];
    }
    return changes;
}

inline double fieldValue(const View &v, Field field) {
    switch (field) {
    case Field::X0: return v.x0;
    case Field::K: return v.k;
    case Field::KIncrement: return v.kIncrement;
    }
    return 0.0;
}

// One difference as the distance counts it: whole (record form) or its
// truncation to a 32-bit integer (instance form; NaN truncates to 0).
inline double distanceTerm(double d, bool truncate) {
    return truncate ? std::fabs(static_cast<double>(num::trunc_sat<int32_t>(d))) : std::fabs(d);
}

// Sum of the terms in order, over mult times the count (0 / 0 with no values).
inline double distance(const double *trial, const double *reference, size_t n, double mult, bool truncate) {
    double sum = 0;
    for (size_t j = 0; j < n; ++j) sum += distanceTerm(trial[j] - reference[j], truncate);
    return sum / (mult * static_cast<double>(n));
}

}  // namespace pattern::detail
