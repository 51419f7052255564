// Uniform values, warp curves, bounded steps and random scales.
#include "draws.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "ext.h"
#include "scales.h"

namespace {

// Single-precision rounding that is defined for every double: values beyond
// the float range become infinities, as the hardware conversion gives.
float toFloat(double x) {
    if (std::fabs(x) <= static_cast<double>(FLT_MAX)) return static_cast<float>(x);
    if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
    return x > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

// Clamps as the steps do: above hi to hi, then below lo to lo; NaN to lo.
double clampStart(double v, double hi, double lo) {
    if (v > hi) v = hi;
    if (!(v >= lo)) v = lo;
    return v;
}

}  // namespace

double randUnit(void) {
    uint64_t r1 = jit_rand();
    uint64_t r2 = jit_rand();
    uint64_t r3 = jit_rand();
    uint64_t bits = 0x3FF0000000000000ULL | (r1 & 0xFFFFF) | (r2 & 0xFFFFF) << 20 | (r3 & 0xFFF) << 40;
    return std::bit_cast<double>(bits) - 1.0;
}

int32_t randInt(int32_t n) {
    if (n < 1) return 0;
    // the generator value is taken unsigned, so the remainder is never negative
    uint32_t v = jit_rand();
    return static_cast<int32_t>(v % static_cast<uint32_t>(n));
}

double expWarp(double a, double s) {
    double c = std::pow(2.0, s);
    return (c - std::pow(c, 1.0 - a)) / (c - 1.0);
}

double expWarpInv(double y, double s) {
    double b = 2.0 * std::pow(2.0, s);
    return std::log(1.0 - y + 2.0 * y / b) / std::log(2.0 / b);
}

double pivotWarp(double x, double s, double c) {
    if (x < c) return c * expWarp(x / c, s);
    return c + (1.0 - c) * expWarp((x - c) / (1.0 - c), -s);
}

double pivotWarpInv(double y, double s, double c) {
    if (y < c) return c * expWarpInv(y / c, s);
    return c + (1.0 - c) * expWarpInv((y - c) / (1.0 - c), -s);
}

double drawWarp(double s) { return expWarp(randUnit(), s); }

double drawPivot(double s, double c) { return pivotWarp(randUnit(), s, c); }

double stepWithin(double v, double w, double hi, double lo) {
    if (!(hi > lo)) return lo;
    v = clampStart(v, hi, lo);
    for (int32_t draws = 0; draws < STEP_MAX_DRAWS; draws++) {
        float h = toFloat(randUnit() * 2.0 * w - w);
        double r = v + static_cast<double>(h);
        // written so that a NaN step is rejected too
        if (r < hi && r > lo) return r;
    }
    // no step landed inside: the nearest value inside the open window
    if (v >= hi) v = std::nextafter(hi, lo);
    if (v <= lo) v = std::nextafter(lo, hi);
    return v < hi ? v : lo;
}

double warpStepWithin(double v, double w, double hi, double lo, double s) {
    if (!(hi > lo)) return lo;
    v = clampStart(v, hi, lo);
    for (int32_t draws = 0; draws < STEP_MAX_DRAWS; draws++) {
        float m = toFloat(expWarp(randUnit(), s) * w);
        float h = randInt(2) != 0 ? m : -m;
        double r = v + static_cast<double>(h);
        if (r < hi && r >= lo) return r;
    }
    // lo itself is inside this window; only hi has to be left
    if (v >= hi) v = std::nextafter(hi, lo);
    return v;
}

double stepWarp(double x, double s) { return expWarp(stepWithin(expWarpInv(x, s), 0.25, 1.0, 0.0), s); }

double stepPivot(double x, double s, double c) {
    return pivotWarp(stepWithin(pivotWarpInv(x, s, c), 0.25, 1.0, 0.0), s, c);
}

void randScale(int32_t *mask, int32_t *index, int32_t *shift, int32_t mainWeights) {
    const double chromaticBelow = mainWeights ? 0.25 : 0.08;
    const double thirdBelow = mainWeights ? 0.5 : 0.38666666666666666;
    int32_t count = scaleCatalogue.scaleArrLen;
    double u = randUnit();
    int32_t idx;
    if (u < chromaticBelow)
        idx = 0;
    else if (u < thirdBelow)
        idx = 3;
    else
        idx = 1 + randInt(count - 1);
    if (idx >= SCALE_ARR_SIZE) idx = 0;

    uint32_t e = static_cast<uint32_t>(scaleCatalogue.scaleArr[idx]) & 0x1FFF;
    uint32_t work = e | e << 12;
    // the chosen degree becomes the root; an empty entry (no catalogue yet)
    // has no degree to choose and stays unrotated
    int32_t d = 0;
    if (work & 0xFFF) {
        int32_t draws = 0;
        do d = randInt(12);
        while (!(work >> d & 1) && ++draws < STEP_MAX_DRAWS);
        // a generator that keeps missing falls back to the entry's own root
        if (!(work >> d & 1)) d = std::countr_zero(work);
    }
    work >>= d;
    if (randUnit() < 0.5) {
        for (int pass = 0; pass < 2; pass++) work &= 0x1FFF7FFu >> randInt(11);
    }
    *mask = static_cast<int32_t>(work & 0x1FFF);
    *index = idx;
    *shift = d;
}
