// The fast computation against the plain step-by-step loop on many random
// parameter sets, common and odd: every value, outcome and search result
// must agree to the last bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "engine.h"
#include "fixtures.h"
#include "plain.h"

namespace {

bool sameBits(double a, double b) {
    // a NaN's payload may depend on operand order; any NaN matches any NaN
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

class Random {
public:
    explicit Random(uint64_t seed) : gen_(seed) {}
    int32_t between(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen_); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
    bool chance(double p) { return uniform(0, 1) < p; }
    template <typename T>
    T pick(std::initializer_list<T> options) {
        return options.begin()[between(0, static_cast<int32_t>(options.size()) - 1)];
    }

    Params params() {
        Params p;
        p.patLen = chance(0.05) ? between(-3, 0) : between(1, 70);
        p.seqLen = chance(0.1) ? between(-3, 0) : between(1, 80);
        p.seqStart = chance(0.2) ? between(-5, 1) : between(0, 40);
        p.nMult = chance(0.1) ? between(-2, 0) : between(1, 4);
        p.k = chance(0.1) ? pick({0.0, 4.0, -0.5, 4.5}) : uniform(2.5, 4.0);
        p.x0 = chance(0.1) ? pick({0.0, -0.0, 0.5, 1.0, 1.5, -0.25}) : uniform(0, 1);
        p.kIncrement = chance(0.1) ? pick({0.0, -0.01, 1.0}) : uniform(0, 0.02);
        p.kIncMult = chance(0.1) ? pick({0.0, 1e-15, 1.125899906842624}) : uniform(0, 3);
        p.mult = chance(0.05) ? pick({0.0, -3.0}) : uniform(1, 37);
        p.x0Mult = chance(0.2) ? pick({1.0, 0.0, 1e-5}) : uniform(-0.1, 0.1);
        const int dups = chance(0.05) ? 0 : between(1, 5);
        p.dupX0.clear();
        p.dupTrans.clear();
        for (int i = 0; i < dups; ++i) {
            // repeated and signed-zero offsets exercise the shared orbits
            p.dupX0.push_back(chance(0.3) ? pick({0.0, -0.0, 1.0}) : uniform(-0.5, 0.5));
            p.dupTrans.push_back(chance(0.5) ? 0.0 : between(0, 12));
        }
        if (chance(0.1)) p.dupX0.push_back(0.3);  // lists of different lengths
        return p;
    }

private:
    std::mt19937_64 gen_;
};

void expectSameValues(const std::vector<double> &fast, const std::vector<double> &plain, int seed) {
    ASSERT_EQ(fast.size(), plain.size()) << "case " << seed;
    for (size_t j = 0; j < fast.size(); ++j)
        ASSERT_TRUE(sameBits(fast[j], plain[j])) << "case " << seed << " place " << j << ": " << fast[j] << " vs "
                                                 << plain[j];
}

// Every vector width the loops are compiled for gives the same values (the
// machine that runs the tests may pick another width than this one).
TEST(Agreement, EveryVectorWidthMatchesThePlainLoop) {
    for (int32_t width : {2, 4, 8}) {
        const int32_t used = pattern::detail::useWidth(width);
        Random r(5150 + width);
        pattern::Workspace ws;
        for (int c = 0; c < 600; ++c) {
            Params p = r.params();
            std::vector<double> fast, plain;
            pattern::genPattern(p.view(), fast, ws);
            pattern::plain::genPattern(p.view(), plain);
            expectSameValues(fast, plain, c);
            if (c % 4 == 0) {
                const double start = c % 8 == 0 ? pattern::kIncStartInstance : pattern::kStartRecord;
                pattern::KIncFit a = pattern::fitKIncMult(p.view(), start, ws);
                pattern::KIncFit b = pattern::plain::fitKIncMult(p.view(), start);
                EXPECT_TRUE(sameBits(a.kIncMult, b.kIncMult)) << "width " << used << " case " << c;
                EXPECT_EQ(a.runs, b.runs) << "width " << used << " case " << c;
            }
        }
    }
    pattern::detail::useWidth(8);  // back to the widest the processor has
}

TEST(Agreement, GenPatternMatchesThePlainLoop) {
    Random r(20240601);
    pattern::Workspace ws;  // one workspace across all cases: reuse must not leak state
    for (int c = 0; c < 4000; ++c) {
        Params p = r.params();
        std::vector<double> fast, plain;
        pattern::Outcome a = pattern::genPattern(p.view(), fast, ws);
        pattern::Outcome b = pattern::plain::genPattern(p.view(), plain);
        EXPECT_EQ(a.seqLen, b.seqLen) << "case " << c;
        EXPECT_TRUE(sameBits(a.kIncEff, b.kIncEff)) << "case " << c;
        expectSameValues(fast, plain, c);
    }
}

TEST(Agreement, FitKIncMultMatchesThePlainLoop) {
    Random r(77);
    pattern::Workspace ws;
    for (int c = 0; c < 150; ++c) {
        Params p = r.params();
        const double start = r.chance(0.5) ? pattern::kIncStartInstance : pattern::kStartRecord;
        pattern::KIncFit a = pattern::fitKIncMult(p.view(), start, ws);
        pattern::KIncFit b = pattern::plain::fitKIncMult(p.view(), start);
        EXPECT_TRUE(sameBits(a.kIncMult, b.kIncMult)) << "case " << c;
        EXPECT_EQ(a.runs, b.runs) << "case " << c;
    }
}

TEST(Agreement, SweepsWhoseSumsAreExactMatchThePlainLoop) {
    // K with few significant bits, so that doubling increments sum exactly
    // from the first runs on; a K whose last bit is far below; negative and
    // zero K; one workspace, so that remembered sweeps are reused
    const double ks[] = {3.5, 3.75, 3.999755859375, 3.5 + 0x1p-30, 3.6, -0.5, 0.0, -0.0, 0x1p-40, 2.0};
    const int32_t starts[] = {2, 7, 30};
    const double increments[] = {pattern::kStartRecord, pattern::kIncStartInstance, 0x1p-20};
    pattern::Workspace ws;
    for (int pass = 0; pass < 2; ++pass)
        for (double k : ks)
            for (int32_t seqStart : starts)
                for (double start : increments) {
                    Params p;
                    p.k = k;
                    p.seqStart = seqStart;
                    p.x0 = 0.3;
                    p.dupX0 = {0.125};
                    p.dupTrans = {2.0};
                    pattern::KIncFit a = pattern::fitKIncMult(p.view(), start, ws);
                    pattern::KIncFit b = pattern::plain::fitKIncMult(p.view(), start);
                    EXPECT_TRUE(sameBits(a.kIncMult, b.kIncMult)) << k << " " << seqStart << " " << start;
                    EXPECT_EQ(a.runs, b.runs) << k << " " << seqStart << " " << start;
                }
}

TEST(Agreement, SweepsOfTheFirstIterateMatchThePlainLoop) {
    // these sweeps are settled without being computed; the plain loop
    // computes every run, including K beyond 4 (a falling sweep), K 4
    // (no increment left) and negative K
    Random r(99);
    pattern::Workspace ws;
    for (int c = 0; c < 300; ++c) {
        Params p = r.params();
        p.seqStart = r.between(-3, 1);
        p.x0 = r.chance(0.2) ? r.pick({0.0, 1.0, -0.0}) : r.uniform(0, 1);
        p.x0Mult = r.chance(0.5) ? 0.0 : r.uniform(-1, 1);
        p.dupX0 = {r.uniform(-0.5, 0.5)};
        p.dupTrans = {r.chance(0.5) ? r.pick({0.0, -3.0, -0.03}) : r.uniform(-20, 20)};
        p.k = r.chance(0.3) ? r.pick({4.0, 4.5, -1.0, 0.0, 1e300}) : r.uniform(0, 4);
        pattern::KIncFit a = pattern::fitKIncMult(p.view(), pattern::kIncStartInstance, ws);
        pattern::KIncFit b = pattern::plain::fitKIncMult(p.view(), pattern::kIncStartInstance);
        EXPECT_TRUE(sameBits(a.kIncMult, b.kIncMult)) << "case " << c;
        EXPECT_EQ(a.runs, b.runs) << "case " << c;
    }
}

TEST(Agreement, SearchesMatchThePlainLoop) {
    Random r(4242);
    pattern::Workspace ws;
    for (int c = 0; c < 300; ++c) {
        Params p = r.params();
        pattern::View v = p.view();
        pattern::SearchRule rule;
        if (c % 3 == 0) {
            rule = pattern::x0RuleInstance(v);
            v = pattern::x0SearchView(v, ws);
        } else {
            rule.field = r.pick({pattern::Field::X0, pattern::Field::K, pattern::Field::KIncrement});
            rule.start = r.pick({1e-15, -1e-15, 2.220446049250313e-16, -2.220446049250313e-16});
            rule.truncateDiffs = r.chance(0.5);
            rule.bound = r.pick({0.5, 4.0, std::numeric_limits<double>::infinity()});
            rule.runLimit = r.between(0, 120);
        }
        pattern::Workspace plainZeros;  // the plain run needs a view of its own zeros
        pattern::View pv = c % 3 == 0 ? pattern::x0SearchView(p.view(), plainZeros) : v;
        pattern::Search a = pattern::searchDelta(v, rule, ws);
        pattern::Search b = pattern::plain::searchDelta(pv, rule);
        EXPECT_TRUE(sameBits(a.delta, b.delta)) << "case " << c << ": " << a.delta << " vs " << b.delta;
        EXPECT_EQ(a.runs, b.runs) << "case " << c;
        EXPECT_EQ(a.reference.seqLen, b.reference.seqLen) << "case " << c;
        EXPECT_TRUE(sameBits(a.reference.kIncEff, b.reference.kIncEff)) << "case " << c;
    }
}

TEST(Agreement, LargePatternsMatchThePlainLoop) {
    // beyond one block of orbits: many sequences, many lanes, long warm-ups
    struct Case {
        int32_t patLen, seqLen, seqStart, nMult, dups;
    } cases[] = {{512, 8, 40, 1, 4}, {300, 1, 3, 1, 2}, {1000, 7, 0, 3, 1}, {257, 256, 0, 1, 3}, {40, 1, 0, 0, 17}};
    pattern::Workspace ws;
    for (const Case &c : cases) {
        Params p;
        p.patLen = c.patLen;
        p.seqLen = c.seqLen;
        p.seqStart = c.seqStart;
        p.nMult = c.nMult;
        p.x0Mult = 0.01;
        p.dupX0.clear();
        p.dupTrans.clear();
        for (int i = 0; i < c.dups; ++i) {
            p.dupX0.push_back(i % 3);
            p.dupTrans.push_back(i);
        }
        std::vector<double> fast, plain;
        pattern::genPattern(p.view(), fast, ws);
        pattern::plain::genPattern(p.view(), plain);
        expectSameValues(fast, plain, c.patLen);
    }
}

}  // namespace
