// Conversions and arithmetic that are defined for every input: NaN goes to
// 0 and values beyond the target range saturate. Every float-to-integer step
// in the objects goes through these, so no value of a message can reach
// undefined behaviour. Header-only (the `numeric` target): the shared
// computation and the objects use it without linking the host.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

// Most atoms one message of the host carries (it counts them in 16 bits).
inline constexpr long MESSAGE_MAX_ATOMS = 32767;

namespace num {

// Truncates toward zero into T, saturating at T's limits; NaN gives 0.
template <typename T, typename F>
constexpr T trunc_sat(F v) {
    static_assert(std::is_integral_v<T> && std::is_floating_point_v<F>);
    if (std::isnan(v)) return 0;
    if (v <= static_cast<F>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    // the limit itself may round up when converted, so compare with >=
    if (v >= static_cast<F>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Narrows an integer into T, saturating at T's limits.
template <typename T, typename I>
constexpr T clamp_int(I v) {
    static_assert(std::is_integral_v<T> && std::is_integral_v<I>);
    if (std::cmp_less(v, std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (std::cmp_greater(v, std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Sum and product of two int64 values, saturating at the int64 limits.
constexpr int64_t add_sat(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

constexpr int64_t mul_sat(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

}  // namespace num
