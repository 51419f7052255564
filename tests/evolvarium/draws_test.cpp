// Random draws, tested by their properties over many seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "draws.h"
#include "ext.h"
#include "patch.h"
#include "scales.h"

namespace {

// Checks the draw and warp functions by ranges, fixed points, inverses and frequencies instead of
// stored random numbers. Tests that draw seed the shared generator with jit_rand_setseed first, so
// a failure can be repeated and does not depend on which tests ran before. The warps themselves
// are tested on a fixed grid without draws. The randScale tests also need scaleCatalogue, a global
// that their fixture rebuilds before each test.
constexpr uint32_t kSeeds = 2000;
// Both signs are needed: a negative shape bends the curve below the diagonal, a positive one above
// it.
const double kShapes[] = {-8.0, -7.0, -6.5, -5.0, -4.0, 3.0, 3.5, 5.0, 6.0};

TEST(EvolvariumDraws, RandIntOfNothingDrawsNothing) {
    // The last value is the smallest int32_t. It is written as a subtraction because the literal
    // 2147483648 does not fit an int and would give the list mixed types.
    for (int32_t n : {0, -1, -2147483647 - 1}) {
        jit_rand_setseed(7);
        uint32_t first = jit_rand();
        jit_rand_setseed(7);
        EXPECT_EQ(randInt(n), 0);
        // After the same seed, the next raw value equals the first one only if randInt(n) left the
        // generator alone.
        EXPECT_EQ(jit_rand(), first) << n;
    }
    jit_rand_setseed(7);
    jit_rand();
    uint32_t second = jit_rand();
    jit_rand_setseed(7);
    EXPECT_EQ(randInt(1), 0);
    EXPECT_EQ(jit_rand(), second);  // randInt(1) consumes one value
}

TEST(EvolvariumDraws, RandIntStaysInRange) {
    for (int32_t n : {2, 3, 7, 11, 12, 1000, 2147483647}) {
        // Seeding with n gives each range its own repeatable sequence.
        jit_rand_setseed(n);
        for (uint32_t i = 0; i < kSeeds; i++) {
            int32_t v = randInt(n);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, n);
        }
    }
}

TEST(EvolvariumDraws, WarpKeepsItsEndsAndInvertsWithinRounding) {
    for (double s : kShapes) {
        EXPECT_EQ(expWarp(0.0, s), 0.0) << s;
        EXPECT_EQ(expWarp(1.0, s), 1.0) << s;
        // Starts at the warp of 0, so the first grid step must already be above zero.
        double prev = 0.0;
        for (int i = 1; i <= 100; i++) {
            double a = i / 100.0;
            double y = expWarp(a, s);
            EXPECT_GT(y, prev) << s << " " << a;  // increasing
            EXPECT_NEAR(expWarpInv(y, s), a, 1e-12) << s << " " << a;
            // At i = 100 both y and a are 1, so the strict comparison has to stop one step
            // earlier.
            if (s < 0 && i < 100) { EXPECT_LT(y, a); }  // below the diagonal
            if (s > 0 && i < 100) { EXPECT_GT(y, a); }
            prev = y;
        }
    }
}

TEST(EvolvariumDraws, PivotWarpKeepsZeroPivotAndOneAndInverts) {
    const double pivots[] = {0.05, 0.1, 0.11, 0.15, 0.2, 0.5};
    for (double s : {3.0, 3.5, 5.0, 6.0}) {
        for (double c : pivots) {
            EXPECT_EQ(pivotWarp(0.0, s, c), 0.0);
            EXPECT_EQ(pivotWarp(c, s, c), c);
            // Unlike 0 and the pivot, which must come back exactly, the end at 1 may be off by
            // rounding.
            EXPECT_NEAR(pivotWarp(1.0, s, c), 1.0, 1e-15);
            for (int i = 0; i <= 100; i++) {
                double x = i / 100.0;
                double y = pivotWarp(x, s, c);
                EXPECT_NEAR(pivotWarpInv(y, s, c), x, 1e-12) << s << " " << c << " " << x;
                // pushed towards the pivot from both sides
                if (x < c) { EXPECT_GE(y, x); }
                // The slack covers x = 1, where the result may be rounded to slightly above 1.
                if (x > c) { EXPECT_LE(y, x + 1e-15); }
            }
        }
    }
}

TEST(EvolvariumDraws, StrongNegativeWarpCrowdsTowardsZero) {
    jit_rand_setseed(42);
    int below01 = 0, below07 = 0;
    const int n = 20000;
    for (int i = 0; i < n; i++) {
        double v = drawWarp(-7.0);
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        below01 += v < 0.1;
        below07 += v < 0.7;
    }
    // More than 10000 of the 20000 draws must fall below 0.1 and more than 18000 below 0.7;
    // uniform draws would give about 2000 and 14000.
    EXPECT_GT(below01, n / 2);
    EXPECT_GT(below07, n * 9 / 10);
}

TEST(EvolvariumDraws, StepWithinNeverReachesItsBounds) {
    for (uint32_t seed = 0; seed < kSeeds; seed++) {
        jit_rand_setseed(seed);
        for (double start : {0.9, 1.7, -3.0, 0.0, 1.0, 0.5}) {
            double v = stepWithin(start, 0.25, 1.0, 0.0);
            ASSERT_GT(v, 0.0) << seed << " " << start;
            ASSERT_LT(v, 1.0) << seed << " " << start;
            // The step is measured from the start after it is pulled into the window: from 1.7 it
            // counts from 1.0, so the result must be at least 0.75.
            double clamped = std::fmin(std::fmax(start, 0.0), 1.0);
            ASSERT_LE(std::fabs(v - clamped), 0.25) << seed << " " << start;
        }
    }
}

TEST(EvolvariumDraws, WarpStepMayReturnLoButNeverHi) {
    for (uint32_t seed = 0; seed < kSeeds; seed++) {
        jit_rand_setseed(seed);
        double v = warpStepWithin(0.0, 0.5, 1.0, 0.0, -6.5);
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        // The start is only 0.01 below hi while the width is 0.3, so this stresses the upper
        // bound.
        double w = warpStepWithin(3.99, 0.3, 4.0, 3.0, -6.5);
        ASSERT_GE(w, 3.0);
        ASSERT_LT(w, 4.0);
        ASSERT_LE(std::fabs(w - 3.99), 0.3 + 1e-6);
    }
    // a zero step from lo is accepted as it is
    jit_rand_setseed(1);
    EXPECT_EQ(warpStepWithin(0.0, 0.0, 1.0, 0.0, -6.5), 0.0);
}

TEST(EvolvariumDraws, StepsThatCannotLandEndInsideTheWindow) {
    // With zero width, stepWithin on a bound gives the neighbouring double inside the window, and
    // a start above hi ends just below hi. When the window is empty, reversed or has a NaN bound,
    // the expected result is lo.
    struct Case {
        const char *what;
        double v, w, hi, lo;
        bool warp;
        double expected;
    } cases[] = {
        {"zero width on hi", 1.0, 0.0, 1.0, 0.0, false, std::nextafter(1.0, 0.0)},
        {"zero width on lo", 0.0, 0.0, 1.0, 0.0, false, std::nextafter(0.0, 1.0)},
        {"zero width above hi", 5.0, 0.0, 4.0, 3.0, true, std::nextafter(4.0, 3.0)},
        {"zero width inside", 0.3, 0.0, 1.0, 0.0, true, 0.3},
        {"empty window", 0.5, 0.25, 0.0, 0.0, false, 0.0},
        {"reversed window", 0.5, 0.25, -1.0, 2.0, true, 2.0},
        {"NaN window", 0.5, 0.25, std::nan(""), 0.0, false, 0.0},
    };
    for (const auto &c : cases) {
        jit_rand_setseed(3);
        double v = c.warp ? warpStepWithin(c.v, c.w, c.hi, c.lo, -6.5) : stepWithin(c.v, c.w, c.hi, c.lo);
        EXPECT_EQ(v, c.expected) << c.what;
    }
}

TEST(EvolvariumDraws, NaNInputsStillLandInsideTheWindow) {
    jit_rand_setseed(5);
    double v = stepWithin(std::nan(""), 0.25, 1.0, 0.0);
    // Any value strictly inside is accepted here, but a NaN result fails, since comparisons with
    // NaN are false.
    EXPECT_GT(v, 0.0);
    EXPECT_LT(v, 1.0);
    double w = stepWithin(0.5, std::nan(""), 1.0, 0.0);
    // A NaN width acts like no step at all: the start comes back unchanged.
    EXPECT_EQ(w, 0.5);
    double x = warpStepWithin(0.5, std::nan(""), 1.0, 0.0, -6.5);
    EXPECT_EQ(x, 0.5);
}

TEST(EvolvariumDraws, WarpedStepsStayInTheUnitRange) {
    for (uint32_t seed = 0; seed < kSeeds; seed++) {
        jit_rand_setseed(seed);
        for (double x : {0.0, 0.01, 0.5, 0.99, 1.0}) {
            double a = stepWarp(x, -4.0);
            double b = stepPivot(x, 3.5, 0.1);
            ASSERT_GE(a, 0.0);
            ASSERT_LE(a, 1.0);
            ASSERT_GE(b, 0.0);
            ASSERT_LE(b, 1.0);
        }
    }
}

class EvolvariumRandScale : public ::testing::Test {
protected:
    void SetUp() override {
        host::Patch quiet;  // swallows the build's console line
        buildScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);
    }
};

TEST_F(EvolvariumRandScale, MasksAreRotatedCatalogueScalesLessAtMostTwoNotes) {
    for (int32_t weights : {0, 1}) {
        int counts[28] = {};
        for (uint32_t seed = 0; seed < kSeeds; seed++) {
            jit_rand_setseed(seed);
            // The outputs start at -1, which the range and mask checks below reject, so a value
            // that randScale leaves unset is noticed.
            int32_t mask = -1, idx = -1, shift = -1;
            randScale(&mask, &idx, &shift, weights);
            ASSERT_GE(idx, 0);
            ASSERT_LT(idx, 28);
            ASSERT_GE(shift, 0);
            ASSERT_LT(shift, 12);
            // Bits 0 and 12 are the root and its octave; neither may be among the removed notes.
            ASSERT_EQ(mask & 0x1001, 0x1001) << std::hex << mask;
            ASSERT_EQ(mask & ~0x1FFF, 0);
            uint32_t e = static_cast<uint32_t>(scaleCatalogue.scaleArr[idx]);
            ASSERT_TRUE(e >> shift & 1) << "the new root is a degree of the entry";
            // Appending the entry again 12 bits higher lets the shift wrap round the octave. For
            // example 0x1AB5 with shift 2 gives 0x16AD.
            uint32_t rotated = ((e | e << 12) >> shift) & 0x1FFF;
            ASSERT_EQ(static_cast<uint32_t>(mask) & ~rotated, 0u);
            ASSERT_LE(std::popcount(rotated) - std::popcount(static_cast<uint32_t>(mask)), 2);
            counts[idx]++;
        }
        // entry 0 and entry 3 are favoured: a quarter each with mainWeights,
        // 8 % and 31 % without, plus their share of the uniform rest
        double n = kSeeds;
        // Entries 1 to 27 share the rest evenly: about 0.0185 each with weights and 0.0227
        // without. Entry 0 takes no part in it, so only entry 3 adds it to its own share below.
        double rest = weights ? 0.5 / 27 : (1 - 29.0 / 75) / 27;
        EXPECT_NEAR(counts[0] / n, (weights ? 0.25 : 0.08), 0.04) << weights;
        EXPECT_NEAR(counts[3] / n, (weights ? 0.25 : 29.0 / 75 - 0.08) + rest, 0.04) << weights;
        EXPECT_NEAR(counts[1] / n, rest, 0.02) << weights;
    }
}

TEST_F(EvolvariumRandScale, ChromaticEntryWithoutRemovalIsFullWhateverTheRotation) {
    int full = 0;
    for (uint32_t seed = 0; seed < kSeeds; seed++) {
        jit_rand_setseed(seed);
        int32_t mask, idx, shift;
        randScale(&mask, &idx, &shift, 1);
        if (idx == 0 && mask == 0x1FFF) full++;
        // The full mask has 13 bits, and at most two notes are removed, which leaves 11.
        if (idx == 0) { EXPECT_GE(std::popcount(static_cast<uint32_t>(mask)), 11); }
    }
    EXPECT_GT(full, 0);
}

}  // namespace
