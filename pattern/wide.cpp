// The loops that run as wide as the processor's vector registers allow:
// independent orbits of the map, and the rescaling and turning points of a
// K sweep run. The same source is compiled for three widths (two, four and
// eight doubles) and the widest one the processor supports is chosen once
// at run time. Every lane performs the same IEEE operations in the same
// order as the plain loop, and nothing is fused, so the width never changes
// a value. (bench/pattern_bench.cpp measures each width.)
#include <cstring>

#include "engine.h"
#include "fitrules.h"

namespace pattern::detail {

namespace {

typedef double d2 __attribute__((vector_size(16)));
typedef double d4 __attribute__((vector_size(32)));
typedef double d8 __attribute__((vector_size(64)));
typedef float f2 __attribute__((vector_size(8)));
typedef float f4 __attribute__((vector_size(16)));

// N vectors of orbits from one start, held in registers across all steps
// so that their chains of multiplications overlap.
template <class V, int N>
[[gnu::always_inline]] inline void runVectors(const double *K0, double start, double *out, int64_t steps) {
    constexpr int64_t W = sizeof(V) / sizeof(double);
    V v[N], K[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        v[i] = V{} + start;
        std::memcpy(&K[i], K0 + i * W, sizeof(V));
    }
    const V one = V{} + 1.0;
    for (int64_t t = 0; t < steps; ++t) {
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) v[i] = (K[i] * v[i]) * (one - v[i]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) std::memcpy(out + i * W, &v[i], sizeof(V));
}

// Blocks of eight vectors, then the rest in one block of as many vectors
// as it needs, so that all its chains overlap; the last vector is padded
// with orbits under K 0.
template <class V>
[[gnu::always_inline]] inline void runAll(const double *K, double start, double *out, int64_t n, int64_t steps) {
    constexpr int64_t W = sizeof(V) / sizeof(double);
    int64_t i = 0;
    for (; i + 8 * W <= n; i += 8 * W) runVectors<V, 8>(K + i, start, out + i, steps);
    const int64_t left = n - i;
    if (left == 0) return;
    double kp[8 * W] = {}, vp[8 * W];
    std::memcpy(kp, K + i, static_cast<size_t>(left) * sizeof(double));
    switch ((left + W - 1) / W) {
    case 1: runVectors<V, 1>(kp, start, vp, steps); break;
    case 2: runVectors<V, 2>(kp, start, vp, steps); break;
    case 3: runVectors<V, 3>(kp, start, vp, steps); break;
    case 4: runVectors<V, 4>(kp, start, vp, steps); break;
    case 5: runVectors<V, 5>(kp, start, vp, steps); break;
    case 6: runVectors<V, 6>(kp, start, vp, steps); break;
    case 7: runVectors<V, 7>(kp, start, vp, steps); break;
    default: runVectors<V, 8>(kp, start, vp, steps); break;
    }
    std::memcpy(out + i, vp, static_cast<size_t>(left) * sizeof(double));
}

// N vectors of W orbits each, every orbit of a vector in one sequence:
// `warm` steps, then up to `stores` samples, the first one step on and
// each further one `m` steps on. Vector i writes sample l to
// dst[i] + l * stride while l < count[i].
template <class V, int N>
[[gnu::always_inline]] inline void runStoring(const double *v0, const double *K0, int64_t warm, int64_t stores,
                                              int64_t m, double *const *dst, const int64_t *count, int64_t stride) {
    constexpr int64_t W = sizeof(V) / sizeof(double);
    V v[N], K[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        std::memcpy(&v[i], v0 + i * W, sizeof(V));
        std::memcpy(&K[i], K0 + i * W, sizeof(V));
    }
    const V one = V{} + 1.0;
    auto step = [&] {
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) v[i] = (K[i] * v[i]) * (one - v[i]);
    };
    for (int64_t t = 0; t < warm; ++t) step();
    for (int64_t l = 0; l < stores; ++l) {
        const int64_t steps = l == 0 ? 1 : m;
        for (int64_t t = 0; t < steps; ++t) step();
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i)
            if (l < count[i]) std::memcpy(dst[i] + l * stride, &v[i], sizeof(V));
    }
}

template <class V>
[[gnu::always_inline]] inline void storingBlock(int64_t vectors, const double *v0, const double *K0, int64_t warm,
                                                int64_t stores, int64_t m, double *const *dst, const int64_t *count,
                                                int64_t stride) {
    if (vectors > 4) return runStoring<V, 8>(v0, K0, warm, stores, m, dst, count, stride);
    if (vectors > 2) return runStoring<V, 4>(v0, K0, warm, stores, m, dst, count, stride);
    if (vectors > 1) return runStoring<V, 2>(v0, K0, warm, stores, m, dst, count, stride);
    return runStoring<V, 1>(v0, K0, warm, stores, m, dst, count, stride);
}

// The sweep run's values (fitrules.h rescaling, then the transposition)
// and their turning points. lo and hi are taken lane by lane and then
// across lanes: the same minimum and maximum as in place order except that
// a tie between 0.0 and -0.0 may go the other way, which changes no
// comparison the count makes. NaN samples are skipped either way.
template <class V, class F>
[[gnu::always_inline]] inline int32_t turnsOf(const double *samples, int64_t live, int32_t patLen, double mult,
                                              double trans, double *scratch) {
    constexpr int64_t W = sizeof(V) / sizeof(double);
    using M = decltype(V{} > V{});
    V lo = V{} + 999.9, hi = V{} - 999.9;
    int64_t p = 0;
    for (; p + W <= live; p += W) {
        V x;
        std::memcpy(&x, samples + p, sizeof x);
        lo = lo > x ? x : lo;
        hi = x > hi ? x : hi;
    }
    double l = 999.9, h = -999.9;
    for (int64_t i = 0; i < W; ++i) {
        l = l > lo[i] ? lo[i] : l;
        h = hi[i] > h ? hi[i] : h;
    }
    for (; p < live; ++p) {
        l = l > samples[p] ? samples[p] : l;
        h = samples[p] > h ? samples[p] : h;
    }
    const double span = h - l;

    // scratch: two zeros (the count starts from them), then the values in
    // whole vectors
    double *x = scratch + 2;
    scratch[0] = scratch[1] = 0.0;
    const V lo2 = V{} + l, span2 = V{} + span, mult2 = V{} + mult, trans2 = V{} + trans, zero = V{};
    for (p = 0; p < patLen; p += W) {
        V sample;
        std::memcpy(&sample, samples + p, sizeof sample);
        sample = __builtin_convertvector(__builtin_convertvector(sample, F), V);
        const V value = (mult2 * (sample - lo2)) / span2;
        const V out = (span2 == zero ? zero : value) + trans2;
        std::memcpy(x + p, &out, sizeof out);
    }
    const V by = V{} + 0.025;
    M count = M{};
    int64_t j = 0;
    for (; j + W <= patLen; j += W) {
        V before, at, after;
        std::memcpy(&before, x + j - 2, sizeof before);
        std::memcpy(&at, x + j - 1, sizeof at);
        std::memcpy(&after, x + j, sizeof after);
        count -= ((at > after + by) & (at > before + by)) | ((after - by > at) & (before - by > at));
    }
    int32_t changes = 0;
    for (int64_t i = 0; i < W; ++i) changes += static_cast<int32_t>(count[i]);
    for (; j < patLen; ++j) changes += turns(x[j - 2], x[j - 1], x[j]);
    return changes;
}

[[gnu::target("avx512f")]] void runWide8(const double *K, double start, double *out, int64_t n, int64_t steps) {
    runAll<d8>(K, start, out, n, steps);
}

[[gnu::target("avx2")]] void runWide4(const double *K, double start, double *out, int64_t n, int64_t steps) {
    runAll<d4>(K, start, out, n, steps);
}

void runWide2(const double *K, double start, double *out, int64_t n, int64_t steps) {
    runAll<d2>(K, start, out, n, steps);
}

[[gnu::target("avx2")]] int32_t turnsWide4(const double *s, int64_t live, int32_t n, double m, double t, double *x) {
    return turnsOf<d4, f4>(s, live, n, m, t, x);
}

int32_t turnsWide2(const double *s, int64_t live, int32_t n, double m, double t, double *x) {
    return turnsOf<d2, f2>(s, live, n, m, t, x);
}

#define STORING(name, target, V)                                                                                    \
    target void name(int64_t vectors, const double *v0, const double *K0, int64_t warm, int64_t stores, int64_t m,   \
                     double *const *dst, const int64_t *count, int64_t stride) {                                     \
        storingBlock<V>(vectors, v0, K0, warm, stores, m, dst, count, stride);                                       \
    }
STORING(storingWide8, [[gnu::target("avx512f")]], d8)
STORING(storingWide4, [[gnu::target("avx2")]], d4)
STORING(storingWide2, , d2)
#undef STORING

struct Kernels {
    void (*run)(const double *, double, double *, int64_t, int64_t);
    int32_t (*turns)(const double *, int64_t, int32_t, double, double, double *);
    void (*storing)(int64_t, const double *, const double *, int64_t, int64_t, int64_t, double *const *,
                    const int64_t *, int64_t);
    int32_t width;  // of `storing`
};

Kernels ofWidth(int32_t doubles) {
    if (doubles >= 8) return {runWide8, turnsWide4, storingWide8, 8};
    if (doubles >= 4) return {runWide4, turnsWide4, storingWide4, 4};
    return {runWide2, turnsWide2, storingWide2, 2};
}

int32_t widestSupported() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 8;
    if (__builtin_cpu_supports("avx2")) return 4;
    return 2;
}

// the sweep run's divisions and comparisons measured slower in eight lanes
// than in four: ofWidth(8) counts turning points four at a time
Kernels &kernels() {
    static Kernels chosen = ofWidth(widestSupported());
    return chosen;
}

}  // namespace

void runChains(const double *K, double start, double *out, int64_t n, int64_t steps) {
    kernels().run(K, start, out, n, steps);
}

int32_t useWidth(int32_t doubles) {
    const int32_t widest = widestSupported();
    kernels() = ofWidth(doubles < widest ? doubles : widest);
    return kernels().width;
}

int32_t storingWidth(int64_t lanes) {
    const int32_t widest = kernels().width;
    // padding a few lanes out to a whole wide vector costs more than it saves
    for (int32_t w = widest; w > 2; w /= 2)
        if (lanes >= w) return w;
    return 2;
}

void runStoringBlock(int32_t width, int64_t vectors, const double *v0, const double *K0, int64_t warm, int64_t stores,
                     int64_t m, double *const *dst, const int64_t *count, int64_t stride) {
    const Kernels &k = kernels();
    if (width == k.width) return k.storing(vectors, v0, K0, warm, stores, m, dst, count, stride);
    if (width == 4) return storingWide4(vectors, v0, K0, warm, stores, m, dst, count, stride);
    storingWide2(vectors, v0, K0, warm, stores, m, dst, count, stride);
}

int32_t sweepTurns(const double *samples, int64_t live, int32_t patLen, double mult, double trans, double *scratch) {
    return kernels().turns(samples, live, patLen, mult, trans, scratch);
}

}  // namespace pattern::detail
