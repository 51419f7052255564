// The pattern computation: the worked example to the last bit, and the
// shapes and sound answers of the unusual parameter values.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"

namespace {

// Two sequences of three places: 0 to 2 run with K 3.75, 3 to 5 with 3.751953125, and both restart
// from x0 0.01.
TEST(GenPattern, WorkedExampleIsExact) {
    Params p;
    p.patLen = 6;
    p.seqLen = 3;
    pattern::Outcome oc;
    std::vector<double> out = pattern_of(p, &oc);

    const double inc = 0.001953125;
    const double K1 = 3.75 + inc;
    const double x[6] = {iterate(3.75, 0.01, 1), iterate(3.75, 0.01, 2), iterate(3.75, 0.01, 3),
                         iterate(K1, 0.01, 1),   iterate(K1, 0.01, 2),   iterate(K1, 0.01, 3)};
    EXPECT_NEAR(x[0], 0.037125, 1e-15);
    EXPECT_NEAR(x[1], 0.13405025390625, 1e-15);
    EXPECT_NEAR(x[3], 0.0371443359375, 1e-15);
    // These are the extremes of all six iterates, kept as doubles just as the computation keeps
    // them.
    const double lo = x[0], hi = x[5];
    EXPECT_NEAR(hi, 0.4359057342, 1e-10);

    ASSERT_EQ(out.size(), 6u);
    const double about[6] = {-2.84e-8, 2.430540, 9.984884, 0.000485, 2.433975, 9.9999998};
    for (int j = 0; j < 6; ++j) {
        // The sample passes through float while lo and hi do not, which is why place 0 comes out
        // near -2.84e-8 and not at 0. Dropping the cast or reordering the operations would break
        // the exact comparison. The last + 0.0 is the transposition.
        const double exact = (10.0 * (static_cast<double>(static_cast<float>(x[j])) - lo)) / (hi - lo) + 0.0;
        EXPECT_EQ(out[j], exact) << "place " << j;
        EXPECT_NEAR(out[j], about[j], 1e-6) << "place " << j;
    }
    EXPECT_EQ(oc.seqLen, 3);
    EXPECT_EQ(oc.kIncEff, inc);
}

TEST(GenPattern, DuplicatesAreRescaledOnTheirOwnAndTransposedAfter) {
    Params p;
    p.dupX0 = {0.0, 0.5};
    p.dupTrans = {0.0, 12.0};
    std::vector<double> out = pattern_of(p);
    ASSERT_EQ(out.size(), 64u);
    for (int d = 0; d < 2; ++d) {
        double lo = 1e9, hi = -1e9;
        for (int j = 0; j < 32; ++j) {
            lo = std::min(lo, out[d * 32 + j]);
            hi = std::max(hi, out[d * 32 + j]);
        }
        // Each block of 32 is stretched to 0..10 from its own extremes before its transposition is
        // added, so the second runs from 12 to 22. The tolerance covers float samples measured
        // against double extremes.
        EXPECT_NEAR(lo, 12.0 * d, 1e-6);
        EXPECT_NEAR(hi, 12.0 * d + 10.0, 1e-6);
    }
}

// Three offsets and two transpositions give 2 * 32 = 64 values. With no transpositions left there
// are no duplicates, whatever dupX0 holds.
TEST(GenPattern, DuplicateCountIsTheShorterList) {
    Params p;
    p.dupX0 = {0.0, 0.1, 0.2};
    p.dupTrans = {0.0, 1.0};
    EXPECT_EQ(pattern_of(p).size(), 64u);
    p.dupTrans.clear();
    EXPECT_TRUE(pattern_of(p).empty());
}

TEST(GenPattern, SeqLenAboveThePatternIsClampedAndGivesOneSequence) {
    Params p;
    p.seqLen = 40;
    pattern::Outcome oc;
    std::vector<double> out = pattern_of(p, &oc);
    EXPECT_EQ(oc.seqLen, 32);
    // one sequence: one K throughout, so the values are one orbit
    Params same = p;
    same.seqLen = 32;
    // K rises only once a sequence is complete, so with a single sequence a very different
    // increment must leave the output unchanged.
    same.kIncrement = 0.3;
    EXPECT_EQ(out, pattern_of(same));
}

// With seqLen 16, 33 places need a third sequence, and 15 of its 16 iterates fall past the end.
// Those must not count towards lo and hi either, so the expected extremes come from the 33 stored
// iterates alone.
TEST(GenPattern, LastSequenceStoresOnlyWhatFits) {
    Params p;
    p.patLen = 33;
    p.mult = 1.0;
    std::vector<double> out = pattern_of(p);
    ASSERT_EQ(out.size(), 33u);
    // place 32 is the first iterate of the third sequence, K = k + 2 inc
    const double K2 = (3.75 + 0.001953125) + 0.001953125;
    double lo = 1e9, hi = -1e9;
    for (int s = 0; s < 2; ++s)
        for (int n = 1; n <= 16; ++n) {
            double x = iterate(3.75 + (s ? 0.001953125 : 0.0), 0.01, n);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    const double x32 = iterate(K2, 0.01, 1);
    lo = std::min(lo, x32);
    EXPECT_EQ(out[32], (1.0 * (static_cast<double>(static_cast<float>(x32)) - lo)) / (hi - lo));
}

// The increment follows kIncrement * kIncMult. In the cases where that product is 0 or below,
// 1e-15 takes its place. Where the sequences together would carry K past 4, it is cut to fit: 32 /
// 4 = 8 sequences from k 3.9 leave 0.1 / 8 = 0.0125 instead of 0.05.
TEST(GenPattern, EffectiveIncrement) {
    struct Case {
        double k, kIncrement, kIncMult;
        int32_t patLen, seqLen;
        double expected;
    } cases[] = {
        {3.75, 0.0, 1.0, 32, 16, 1e-15},
        {3.75, -0.5, 1.0, 32, 16, 1e-15},
        {3.75, 0.25, 0.0, 32, 16, 1e-15},
        {3.75, 0.001953125, 1.0, 32, 16, 0.001953125},
        {3.9, 0.05, 1.0, 32, 4, (4 - 3.9) / 8.0},   // capped: 3.9 + 8 * 0.05 > 4
        {3.75, 0.001953125, 1.0, 32, 0, 0.001953125},  // seqLen 0: nothing to cap
    };
    for (const Case &c : cases) {
        Params p;
        p.k = c.k;
        p.kIncrement = c.kIncrement;
        p.kIncMult = c.kIncMult;
        p.patLen = c.patLen;
        p.seqLen = c.seqLen;
        pattern::Outcome oc;
        pattern_of(p, &oc);
        EXPECT_EQ(oc.kIncEff, c.expected) << c.k << " " << c.kIncrement << " " << c.seqLen;
    }
    // the capped eighth sequence runs with K 3.9 + 7 * 0.0125, about 3.9875
    EXPECT_NEAR(3.9 + 7 * ((4 - 3.9) / 8.0), 3.9875, 1e-12);
}

// A seqStart of 0 or 1 begins at iterate 1, a larger one at that iterate, and nMult is the
// distance between stored iterates. For example, seqStart 3 with nMult 3 stores iterates 3, 6, 9
// and 12.
TEST(GenPattern, SeqStartAndNMultPickTheIterates) {
    // one sequence of 4 values with mult 1 keeps the rescaled iterates comparable
    struct Case {
        int32_t seqStart, nMult;
        int first, spacing;
    } cases[] = {{0, 1, 1, 1}, {1, 1, 1, 1}, {5, 1, 5, 1}, {0, 2, 1, 2}, {3, 3, 3, 3}};
    for (const Case &c : cases) {
        Params p;
        p.patLen = p.seqLen = 4;
        p.seqStart = c.seqStart;
        p.nMult = c.nMult;
        p.mult = 1.0;
        std::vector<double> out = pattern_of(p);
        double x[4], lo = 1e9, hi = -1e9;
        for (int l = 0; l < 4; ++l) {
            x[l] = iterate(3.75, 0.01, c.first + l * c.spacing);
            lo = std::min(lo, x[l]);
            hi = std::max(hi, x[l]);
        }
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(out[l], (1.0 * (static_cast<double>(static_cast<float>(x[l])) - lo)) / (hi - lo))
                << "seqStart " << c.seqStart << " nMult " << c.nMult << " place " << l;
    }
}

TEST(GenPattern, NMultZeroStoresOnlyTheFirstPlaceOfEachSequence) {
    Params p;
    p.nMult = 0;
    p.dupX0 = {0.0, 0.25};
    p.dupTrans = {0.0, 0.0};
    std::vector<double> out = pattern_of(p);
    for (int d = 0; d < 2; ++d) {
        const double x0 = 0.01 + 0.25 * d;
        const double a = iterate(3.75, x0, 1), b = iterate(3.75 + 0.001953125, x0, 1);
        const double lo = std::min(a, b), hi = std::max(a, b);
        for (int j = 0; j < 32; ++j) {
            // With seqLen 16 only places 0 and 16 receive a sample; the others keep their initial
            // 0. That 0 is not part of lo and hi, so it lands far below the range: for the first
            // duplicate near -19200.
            double sample = j == 0 ? static_cast<float>(a) : j == 16 ? static_cast<float>(b) : 0.0f;
            EXPECT_EQ(out[d * 32 + j], (10.0 * (sample - lo)) / (hi - lo)) << d << " " << j;
        }
    }
}

TEST(GenPattern, NoSequencesGiveHalfTheRangePlusTransposition) {
    // negative seqLen, seqLen 0 (sound: no division by zero) and a negative
    // nMult with sequences of more than one value store nothing
    const double half = (10.0 * (0.0 - 999.9)) / (-999.9 - 999.9);
    struct Case {
        int32_t seqLen, nMult;
    } cases[] = {{-3, 1}, {0, 1}, {16, -1}};
    for (const Case &c : cases) {
        Params p;
        p.seqLen = c.seqLen;
        p.nMult = c.nMult;
        p.dupTrans = {7.0};
        std::vector<double> out = pattern_of(p);
        ASSERT_EQ(out.size(), 32u);
        for (double v : out) EXPECT_EQ(v, half + 7.0) << c.seqLen << " " << c.nMult;
        EXPECT_NEAR(half, 5.0, 1e-12);
    }
}

TEST(GenPattern, PatLenZeroOrBelowGivesNoValues) {
    // The last value is the smallest int32_t, written as a subtraction because 2147483648 does not
    // fit an int literal.
    for (int32_t patLen : {0, -1, -2147483647 - 1}) {
        Params p;
        p.patLen = patLen;
        pattern::Outcome oc;
        EXPECT_TRUE(pattern_of(p, &oc).empty());
        EXPECT_EQ(oc.seqLen, patLen);  // the clamp still applies
    }
}

TEST(GenPattern, EqualSamplesGiveZeroPlusTransposition) {
    Params k0;  // K 0: every iterate is 0
    k0.k = 0.0;
    k0.kIncrement = 0.0;
    k0.kIncMult = 0.0;
    // One sequence keeps K at 0; a second would already run with the replacement increment 1e-15.
    k0.seqLen = 32;
    k0.dupTrans = {3.0};
    Params one;  // one value, one sample
    one.patLen = 1;
    one.dupTrans = {-2.0};
    // The span is 0 in both cases. Dividing by it would give 0 / 0 for k0, and for the single
    // value a tiny float rounding error over 0, so the result is set to 0 before transposing.
    for (const Params &p : {k0, one})
        for (double v : pattern_of(p)) EXPECT_EQ(v, 0.0 + p.dupTrans[0]);
}

TEST(GenPattern, OrbitsLeavingTheUnitIntervalAreComputedAsTheyCome) {
    Params p;
    // From 5 the first iterate is 3.75 * 5 * -4 = -75 and the next -21375; the size roughly
    // squares at each step until it overflows within the 16 steps.
    p.x0 = 5.0;
    std::vector<double> out = pattern_of(p);
    ASSERT_EQ(out.size(), 32u);
    bool anyNotFinite = false;
    for (double v : out) anyNotFinite |= !std::isfinite(v);
    EXPECT_TRUE(anyNotFinite);
}

TEST(GenPattern, CountsAndSteps) {
    Params p;
    EXPECT_EQ(pattern::valueCount(p.view()), 32);
    EXPECT_EQ(pattern::mapSteps(p.view()), 2 * 16);
    p.patLen = 512;
    p.seqLen = 8;
    p.seqStart = 40;
    p.dupX0.assign(4, 0.0);
    // Each sequence costs seqStart - 1 = 39 unstored steps and then 8 stored ones.
    p.dupTrans.assign(4, 0.0);
    // 512 / 8 + 0.999999 rounds to 65 in single precision: one sequence more
    EXPECT_EQ(pattern::mapSteps(p.view()), 4 * 65 * (39 + 8));
    // The extra sequence adds steps but no values, since its places start at 512, past the end: 4
    // * 512 = 2048.
    EXPECT_EQ(pattern::valueCount(p.view()), 2048);
    // a sweep at the defaults: 50 runs of 101 one-step sequences
    EXPECT_EQ(pattern::kIncFitSteps(Params().view(), pattern::kIncStartInstance), 50 * 101);
}

}  // namespace
