// The shape of one pattern computation, derived once from a View: the
// clamped seqLen, the effective K increment, how many sequences run and
// which places of the pattern they store. Shared by the computation and the
// plain loops of the tests so both agree on every count.
#pragma once

#include <cstdint>

#include "pattern.h"

namespace pattern::detail {

struct Shape {
    int32_t seqLen = 0;      // after the clamp to patLen
    int32_t duplicates = 0;
    double inc = 0.0;        // effective K increment
    int64_t sCount = 0;      // sequences by the single-precision count
    int64_t sLive = 0;       // sequences that store at least one value
    int64_t warm = 0;        // map steps before the first sample
    int64_t storesPerSeq = 0;  // samples a whole sequence stores
    int64_t lastStores = 0;    // samples the last live sequence stores
    bool empty = true;       // no values at all (patLen <= 0 or no duplicates)
};

// Steps 1, 3, 4 and 6 of the computation for field values k and kIncrement.
Shape shapeOf(const View &v, double k, double kIncrement);

// Effective increment for one K and increment, given the clamped seqLen.
double effectiveIncrement(const View &v, int32_t seqLen, double k, double kIncrement);

}  // namespace pattern::detail
