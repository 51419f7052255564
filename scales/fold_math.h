// The arithmetic of the fitting, written out once: single-precision steps
// that round after every operation, truncation toward zero into 32 bits that
// saturates instead of overflowing, and the remainder with the dividend's
// sign. The fitted notes depend on these to the last bit.
#pragma once

#include <cstdint>

#include "numeric.h"

namespace tonefold {

// An integer taken into single precision.
inline float sp(int64_t v) { return static_cast<float>(v); }

// trunc(x): toward zero into 32 bits; NaN gives 0, the range saturates.
inline int32_t trunc32(float x) { return num::trunc_sat<int32_t>(x); }

// round(x) = trunc(x + 0.5): the half is added in single precision, so for
// negative x this is not the nearest integer (-2.3 gives -1).
inline int32_t round32(float x) { return trunc32(x + 0.5f); }

// True when trunc(x) is a value of 32 bits without saturating.
inline bool fits32(float x) {
    return x >= -2147483648.0f && x < 2147483648.0f;
}

// rem(a, b) on 64 bits, with the sign of a; b is never 0 here.
inline int64_t rem64(int64_t a, int64_t b) { return a % b; }

}  // namespace tonefold
