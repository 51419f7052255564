// The perturbation search, fast. The runs ahead are planned first: a run
// whose inputs to the map loop (start value, K of the first sequence, the
// effective K increment) are bit for bit those of the run before it, or of
// the reference, gets that run's distance without being computed; the
// others are computed up to eight at a time, side by side, by the pattern
// code. Then the planned runs are judged in order, exactly as the
// one-at-a-time loop judges them, and whatever lies beyond the run that
// ends the search is thrown away.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "engine.h"
#include "fitrules.h"
#include "searches.h"
#include "shape.h"

namespace {

using pattern::Field;
using pattern::View;
using pattern::detail::kMaxTrials;
using pattern::detail::Shape;

// The inputs of one run that the varied field can change. Equal keys give
// equal patterns: every other input is the reference's.
struct RunKey {
    uint64_t a = 0, b = 0;
    bool operator==(const RunKey &) const = default;
};

RunKey keyOf(const View &v, const Shape &sh, Field field, double value) {
    using pattern::detail::effectiveIncrement;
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

int64_t timesSat(int64_t a, int64_t b) {
    int64_t r;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<int64_t>::max() : r;
}

}  // namespace

pattern::Search searchRecordFast(const View &v, const pattern::SearchRule &rule, t_breedwork *work) {
    t_breedwork unbounded;
    unbounded.limit = std::numeric_limits<int64_t>::max();
    if (!work) work = &unbounded;

    const Shape sh = pattern::detail::shapeOf(v, v.k, v.kIncrement);
    const size_t count = static_cast<size_t>(pattern::valueCount(v));
    const int64_t stepsPerRun = runWork(v);
    const double base = pattern::detail::fieldValue(v, rule.field);
    const RunKey refKey = keyOf(v, sh, rule.field, base);
    work->reference.resize(count);
    work->batch.resize(count * kMaxTrials);

    pattern::Search search;
    double delta = rule.start;
    double dist = 0;
    double refSelf = 0;  // the reference's distance from itself (0, or NaN for non-finite values)
    bool haveRef = false;
    RunKey prevKey;
    double prevDist = 0;
    bool havePrev = false;
    Segment segs[2 * kMaxTrials + 2];

    while (dist < 0.02 && delta < rule.bound && search.runs < rule.runLimit) {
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
            if (!chargeWork(work, timesSat(stepsPerRun, slots))) return search;
            pattern::Outcome oc[kMaxTrials];
            pattern::detail::genBatch(v, rule.field, values, slots, work->ws, work->batch.data(), oc);
            if (refSlot >= 0) {
                std::copy(work->batch.begin() + refSlot * count, work->batch.begin() + (refSlot + 1) * count,
                          work->reference.begin());
                search.reference = oc[refSlot];
                refSelf = pattern::detail::distance(work->reference.data(), work->reference.data(), count, v.mult,
                                                    rule.truncateDiffs);
                haveRef = true;
            }
        }

        for (int32_t i = 0; i < nSegs; ++i) {
            const Segment &seg = segs[i];
            double segDist = prevDist;
            if (seg.from == From::Reference)
                segDist = refSelf;
            else if (seg.from == From::Slot)
                segDist = pattern::detail::distance(work->batch.data() + seg.slot * count, work->reference.data(),
                                                    count, v.mult, rule.truncateDiffs);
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
