// Builders and comparisons for the breeding tests: generated populations
// with every module enabled, deep copies, and field-by-field equality of
// module records and whole populations.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "atoms.h"
#include "creation.h"
#include "ext.h"
#include "records.h"

namespace breed_test {

// A population owned by the test.
struct Population {
    t_solution *sols = nullptr;
    int32_t solsLen = 0;
    Population() = default;
    Population(const Population &) = delete;
    Population &operator=(const Population &) = delete;
    ~Population() { clear(); }
    void clear() {
        if (sols) freeSols(&sols, &solsLen);  // posts; tests take the lines first
    }
};

// POP_SIZE solutions whose twelve modules are all enabled.
inline void generateAllEnabled(Population &p, uint32_t seed) {
    jit_rand_setseed(seed);
    newGen(&p.sols, &p.solsLen, POP_SIZE, NUM_MODULES, 0, nullptr);
    for (int32_t i = 0; i < NUM_MODULES; i++) p.sols[0].vars[i].enableModule = 1;
    host::Atoms current = host::parseAtoms("current 0");
    newGen(&p.sols, &p.solsLen, POP_SIZE, NUM_MODULES, static_cast<long>(current.size()), current.data());
}

// Two doubles are the same when their bits are.
inline bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Every field and buffer of two module records; the main-scale fields only
// when withMainScale.
inline ::testing::AssertionResult sameModule(const t_modvar &a, const t_modvar &b, bool withMainScale = true) {
#define BREED_INT(f) \
    if (a.f != b.f) return ::testing::AssertionFailure() << #f << " " << a.f << " vs " << b.f;
#define BREED_DBL(f) \
    if (!same(a.f, b.f)) return ::testing::AssertionFailure() << #f << " " << a.f << " vs " << b.f;
    BREED_INT(inputType) BREED_INT(threshTime) BREED_INT(scaleSplit) BREED_INT(stepNoSplit) BREED_INT(patLen)
    BREED_INT(seqLen) BREED_INT(seqStart) BREED_INT(nMult) BREED_INT(duplicates) BREED_DBL(x0)
    BREED_DBL(kIncrement) BREED_DBL(k) BREED_DBL(mult) BREED_INT(rythmLen) BREED_INT(triggerType)
    BREED_INT(retrigger) BREED_INT(noteDuration) BREED_INT(chordSize) BREED_INT(enforceTiming)
    BREED_INT(enforcedLen) BREED_INT(octaveRange) BREED_INT(startPoint) BREED_INT(keyboardTrans)
    BREED_INT(subScale) BREED_INT(subScaleIdx) BREED_INT(subScaleShift) BREED_INT(lockModule)
    BREED_INT(enableModule) BREED_INT(beatLen) BREED_DBL(x0Mult) BREED_DBL(kIncMult)
    if (withMainScale) {
        BREED_INT(mainScale) BREED_INT(mainScaleIdx) BREED_INT(mainScaleShift)
    }
#undef BREED_INT
#undef BREED_DBL
    for (int32_t j = 0; j < a.rythmLen; j++)
        if (a.rythm[j] != b.rythm[j]) return ::testing::AssertionFailure() << "rythm[" << j << "]";
    for (int32_t j = 0; j < a.duplicates; j++) {
        if (!same(a.dupX0[j], b.dupX0[j])) return ::testing::AssertionFailure() << "dupX0[" << j << "]";
        if (!same(a.dupTrans[j], b.dupTrans[j])) return ::testing::AssertionFailure() << "dupTrans[" << j << "]";
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameSolution(const t_solution &a, const t_solution &b) {
    if (a.varsLen != b.varsLen || a.tempo != b.tempo || !same(a.rating, b.rating) || a.mainScale != b.mainScale ||
        a.mainScaleIdx != b.mainScaleIdx || a.mainScaleShift != b.mainScaleShift)
        return ::testing::AssertionFailure() << "solution fields differ";
    for (int32_t i = 0; i < a.varsLen; i++) {
        ::testing::AssertionResult r = sameModule(a.vars[i], b.vars[i]);
        if (!r) return ::testing::AssertionFailure() << "module " << i << ": " << r.message();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace breed_test
