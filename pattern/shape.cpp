// Counts and shapes of a pattern computation: how many values, sequences
// and map steps a View asks for. Every count is 64-bit and saturates, so
// no parameter value can overflow it.
#include "shape.h"

#include <algorithm>
#include <limits>

#include "numeric.h"

namespace pattern {

using num::add_sat;
using num::mul_sat;

int32_t duplicates(const View &v) {
    return std::max<int32_t>(0, std::min(v.dupX0Len, v.dupTransLen));
}

int64_t valueCount(const View &v) {
    if (v.patLen <= 0) return 0;
    return int64_t{duplicates(v)} * v.patLen;
}

namespace detail {

double effectiveIncrement(const View &v, int32_t seqLen, double k, double kIncrement) {
    double inc = kIncrement * v.kIncMult;
    if (inc <= 0) inc = 1e-15;
    // seqLen 0 has no quotient and no sequences: the cap has nothing to cap
    if (seqLen != 0) {
        int64_t q = int64_t{v.patLen} / seqLen;
        if (q != 0 && k + inc * static_cast<double>(q) > 4) inc = (4 - k) / static_cast<double>(q);
    }
    return inc;
}

Shape shapeOf(const View &v, double k, double kIncrement) {
    Shape sh;
    sh.seqLen = v.seqLen > v.patLen ? v.patLen : v.seqLen;
    sh.duplicates = duplicates(v);
    sh.inc = effectiveIncrement(v, sh.seqLen, k, kIncrement);
    sh.empty = v.patLen <= 0 || sh.duplicates == 0;
    sh.warm = v.seqStart > 1 ? int64_t{v.seqStart} - 1 : 0;
    if (sh.seqLen <= 0) return sh;  // no sequences (patLen > 0 here implies seqLen <= patLen)

    // the single-precision count of step 6, rounding included
    float quotient = static_cast<float>(v.patLen) / static_cast<float>(sh.seqLen);
    sh.sCount = std::max<int64_t>(0, num::trunc_sat<int64_t>(quotient + 0.999999f));

    if (v.nMult >= 1)
        sh.storesPerSeq = sh.seqLen;
    else  // only j = 0 can match nMult * l, and only if the loop runs at all
        sh.storesPerSeq = (int64_t{sh.seqLen} - 1) * v.nMult >= 0 ? 1 : 0;
    if (sh.storesPerSeq == 0) return sh;

    int64_t covering = (int64_t{v.patLen} + sh.seqLen - 1) / sh.seqLen;
    sh.sLive = std::min(sh.sCount, covering);
    if (sh.sLive > 0)
        sh.lastStores = std::min<int64_t>(sh.storesPerSeq, v.patLen - (sh.sLive - 1) * sh.seqLen);
    return sh;
}

}  // namespace detail

int64_t mapSteps(const View &v) {
    detail::Shape sh = detail::shapeOf(v, v.k, v.kIncrement);
    if (sh.empty || sh.sCount <= 0) return 0;
    int64_t sampling = int64_t{sh.seqLen - 1} * v.nMult + 1;  // j = 0 ... (seqLen - 1) * nMult
    int64_t perSeq = add_sat(sh.warm, std::max<int64_t>(0, sampling));
    return mul_sat(mul_sat(sh.duplicates, sh.sCount), perSeq);
}

int64_t kIncFitSteps(const View &v, double startIncrement) {
    // runs until the doubled increment reaches 1
    int64_t runs = 0;
    for (double inc = startIncrement; inc < 1 && runs < kSweepRunLimit; inc *= 2) ++runs;
    View sweep = v;
    sweep.patLen = kSweepLen;
    sweep.seqLen = 1;
    sweep.dupX0Len = sweep.dupTransLen = 1;
    return mul_sat(runs, mapSteps(sweep));
}

int64_t searchSteps(const View &v, const SearchRule &rule) {
    // a positive delta passes any bound within some 2100 doublings; one
    // that never gets there runs to the limit
    int64_t runs = 0;
    double delta = rule.start;
    while (delta < rule.bound && runs < rule.runLimit && runs < 2200) {
        ++runs;
        delta *= 2;
    }
    if (runs == 2200 && delta < rule.bound) runs = std::max<int64_t>(runs, rule.runLimit);
    return mul_sat(add_sat(runs, 1), mapSteps(v));
}

}  // namespace pattern

namespace pattern {

bool charge(Budget &budget, int64_t steps) {
    if (budget.exceeded) return false;
    if (steps > budget.limit - budget.used) {
        budget.exceeded = true;
        return false;
    }
    budget.used += steps;
    return true;
}

int64_t runSteps(const View &v, const Budget &budget) {
    return add_sat(mapSteps(v), mul_sat(valueCount(v), budget.valueSteps));
}

int64_t instanceUpdateSteps(const View &v) {
    const int64_t parts[] = {kIncFitSteps(v, kIncStartInstance), searchSteps(v, x0RuleInstance(v)), mapSteps(v)};
    int64_t steps = 0;
    for (int64_t part : parts) steps = num::add_sat(steps, part);
    return steps;
}

}  // namespace pattern
