// Conversions that are defined for every input: NaN goes to 0 and values
// beyond the target range saturate. Every float-to-integer step in the
// objects goes through these, so no value of a message can reach undefined
// behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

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

}  // namespace num
