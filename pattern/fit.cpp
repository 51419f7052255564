// The perturbation search. Each run of a search depends on
// the previous one only through the decision to go on, and the step it
// would try next is known in advance; so the runs ahead are planned first
// and then judged in order, exactly as the one-at-a-time loop judges them.
// Runs beyond the one that ends the search are thrown away unseen.
//
// A planned run whose inputs to the map loop (start value, K of the first
// sequence, the effective K increment) are bit for bit those of the run
// before it, or of the reference, gets that run's distance without being
// computed: once the step is infinite, or the effective increment is pinned
// by its cap or its floor, every further run repeats the same pattern. The
// others are computed up to kMaxTrials at a time, side by side.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine.h"
#include "fitrules.h"
#include "numeric.h"
#include "shape.h"

namespace pattern {

using detail::kMaxTrials;
using detail::Shape;

namespace {

// The inputs of one run that the varied field can change. Equal keys give
// equal patterns: every other input is the reference's.
struct RunKey {
    uint64_t a = 0, b = 0;
    bool operator==(const RunKey &) const = default;
};

RunKey keyOf(const View &v, const Shape &sh, Field field, double value) {
    using detail::effectiveIncrement;
    // without a stored sample nothing depends on the field
    if (sh.empty || sh.sLive == 0) return {};
    // the increment reaches the samples only from the second sequence on
    const bool incCounts = sh.sLive > 1;
    switch (field) {
    case Field::X0: return {std::bit_cast<uint64_t>(value), 0};
    case Field::K: {
        const double inc = incCounts ? effectiveIncrement(v, sh.seqLen, value, v.kIncrement) : 0.0;
        return {std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(inc)};
    }
    case Field::KIncrement: {
        const double inc = incCounts ? effectiveIncrement(v, sh.seqLen, v.k, value) : 0.0;
        return {std::bit_cast<uint64_t>(inc), 0};
    }
    }
    return {};
}

// Where a planned run's distance comes from.
enum class From { Reference, Previous, Slot };

// Consecutive planned runs with one key: they share one distance.
struct Segment {
    From from;
    int32_t slot;  // the batch entry, for From::Slot
    int32_t runs;
    double firstDelta, lastDelta;
    RunKey key;
};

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

Search searchDelta(const View &v, const SearchRule &rule, Workspace &ws, Budget *budget) {
    Budget unbounded;
    if (!budget) budget = &unbounded;

    const Shape sh = detail::shapeOf(v, v.k, v.kIncrement);
    const size_t count = static_cast<size_t>(valueCount(v));
    const int64_t stepsPerRun = runSteps(v, *budget);
    const double base = detail::fieldValue(v, rule.field);
    const RunKey refKey = keyOf(v, sh, rule.field, base);
    ws.reference.resize(count);
    ws.batch.resize(count * kMaxTrials);

    Search search;
    double delta = rule.start;
    double dist = 0;
    double refSelf = 0;  // the reference's distance from itself (0, or NaN for non-finite values)
    bool haveRef = false;
    RunKey prevKey;
    double prevDist = 0;
    bool havePrev = false;
    Segment segs[2 * kMaxTrials + 2];

    while (!haveRef || (dist < 0.02 && delta < rule.bound && search.runs < rule.runLimit)) {
        // the runs the loop would make next if none of them ended it
        double values[kMaxTrials];
        int32_t slots = 0;
        int32_t refSlot = -1;
        if (!haveRef) {  // the reference rides along with the first runs
            refSlot = slots;
            values[slots++] = base;
        }
        int32_t nSegs = 0;
        double d = delta;
        int32_t r = search.runs;
        while (d < rule.bound && r < rule.runLimit) {
            const double next = 2 * d;
            const RunKey key = keyOf(v, sh, rule.field, base + next);
            Segment *last = nSegs > 0 ? &segs[nSegs - 1] : nullptr;
            if (last && key == last->key) {
                last->runs++;
                last->lastDelta = next;
            } else if (nSegs == static_cast<int32_t>(std::size(segs))) {
                break;
            } else if (!last && havePrev && key == prevKey) {
                segs[nSegs++] = {From::Previous, -1, 1, next, next, key};
            } else if (key == refKey) {
                segs[nSegs++] = {From::Reference, -1, 1, next, next, key};
            } else {
                if (slots == kMaxTrials) break;
                segs[nSegs++] = {From::Slot, slots, 1, next, next, key};
                values[slots++] = base + next;
            }
            d = next;
            ++r;
        }

        if (slots > 0) {
            if (!charge(*budget, num::mul_sat(stepsPerRun, slots))) return search;
            Outcome oc[kMaxTrials];
            detail::genBatch(v, rule.field, values, slots, ws, ws.batch.data(), oc);
            if (refSlot >= 0) {
                std::copy(ws.batch.begin() + refSlot * count, ws.batch.begin() + (refSlot + 1) * count,
                          ws.reference.begin());
                search.reference = oc[refSlot];
                refSelf = distanceOf(ws.reference.data(), ws.reference.data(), count, v.mult, rule.truncateDiffs);
                haveRef = true;
            }
        }

        // judged in order, as the one-at-a-time loop judges them
        for (int32_t i = 0; i < nSegs; ++i) {
            const Segment &seg = segs[i];
            double segDist = prevDist;
            if (seg.from == From::Reference)
                segDist = refSelf;
            else if (seg.from == From::Slot)
                segDist = distanceOf(ws.batch.data() + seg.slot * count, ws.reference.data(), count, v.mult,
                                     rule.truncateDiffs);
            ++search.runs;
            delta = seg.firstDelta;
            dist = segDist;
            prevKey = seg.key;
            prevDist = dist;
            havePrev = true;
            if (!(dist < 0.02)) break;
            // the rest of the segment repeats this run
            search.runs += seg.runs - 1;
            delta = seg.lastDelta;
        }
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
