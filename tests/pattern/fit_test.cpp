// The two fits: the results the object relies on, exactly, and the
// generic search that the module records use with their own rules.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"

namespace {

using pattern::Field;

TEST(FitKIncMult, SweepRunsAndResults) {
    struct Case {
        int32_t seqStart;
        double expected;
        int32_t runs;
    } cases[] = {
        {0, 1.125899906842624, 50},  // the first iterate grows with K: never turns
        {1, 1.125899906842624, 50},
        {10, 1.125899906842624, 50},
        {30, 4.294967296e-06, 32},
    };
    for (const Case &c : cases) {
        Params p;
        p.seqStart = c.seqStart;
        pattern::Workspace ws;
        pattern::KIncFit fit = pattern::fitKIncMult(p.view(), pattern::kIncStartInstance, ws);
        EXPECT_EQ(fit.kIncMult, c.expected) << "seqStart " << c.seqStart;
        EXPECT_EQ(fit.runs, c.runs) << "seqStart " << c.seqStart;
    }
}

TEST(FitKIncMult, RecordStartEndsAtExactlyOne) {
    Params p;
    pattern::Workspace ws;
    pattern::KIncFit fit = pattern::fitKIncMult(p.view(), pattern::kStartRecord, ws);
    EXPECT_EQ(fit.kIncMult, 1.0);
    EXPECT_EQ(fit.runs, 52);
}

TEST(FitKIncMult, EmptyListsReadAsZero) {
    // no duplicates: the sweep starts at x0 with transposition 0
    Params none;
    none.dupX0.clear();
    none.dupTrans.clear();
    none.seqStart = 30;
    Params zeros = none;
    zeros.dupX0 = {0.0};
    zeros.dupTrans = {0.0};
    pattern::Workspace ws;
    EXPECT_EQ(pattern::fitKIncMult(none.view(), 1e-15, ws).kIncMult,
              pattern::fitKIncMult(zeros.view(), 1e-15, ws).kIncMult);
}

TEST(FitKIncMult, StartsThatNeverReachOneStopAtTheRunLimit) {
    Params p;
    pattern::Workspace ws;
    for (double start : {0.0, -1.0}) {
        pattern::KIncFit fit = pattern::fitKIncMult(p.view(), start, ws);
        EXPECT_EQ(fit.runs, pattern::kSweepRunLimit);
    }
    // not below 1: no run at all, the start is the result
    for (double start : {2.0, std::nan("")}) EXPECT_EQ(pattern::fitKIncMult(p.view(), start, ws).runs, 0);
}

TEST(FitX0Mult, ObjectResults) {
    struct Case {
        double x0;
        int dups;
        double kIncMult;
        double expected;
        int32_t runs;
    } cases[] = {
        {0.01, 1, 1.125899906842624, 3.4359738368e-05, 35},  // after the default sweep
        {0.01, 0, 1.0, 2e-15, 1},                             // no values: 0 / 0 ends at once
        {0.7, 1, 1.125899906842624, -0.000549755813888, 39},
    };
    for (const Case &c : cases) {
        Params p;
        p.x0 = c.x0;
        p.kIncMult = c.kIncMult;
        p.dupX0.assign(c.dups, 0.0);
        p.dupTrans.assign(c.dups, 0.0);
        pattern::Workspace ws;
        pattern::Search s = pattern::fitX0Mult(p.view(), ws);
        EXPECT_EQ(s.delta, c.expected) << "x0 " << c.x0 << " dups " << c.dups;
        EXPECT_EQ(s.runs, c.runs) << "x0 " << c.x0 << " dups " << c.dups;
    }
}

TEST(FitX0Mult, IgnoresOffsetsAndX0Mult) {
    // every duplicate starts at x0 during the search
    Params a;
    a.kIncMult = 1.125899906842624;
    Params b = a;
    b.dupX0 = {0.3, -7.0, 12.0};
    b.dupTrans = {0.0, 5.0, 9.0};
    b.x0Mult = 123.0;
    pattern::Workspace ws;
    pattern::Search sa = pattern::fitX0Mult(a.view(), ws);
    pattern::Search sb = pattern::fitX0Mult(b.view(), ws);
    EXPECT_EQ(sa.delta, sb.delta);
    EXPECT_EQ(sa.runs, sb.runs);
}

TEST(FitX0Mult, NotANumberEndsByTheRunLimit) {
    // an orbit that blows up gives differences that are not numbers; they
    // count as 0 and the search ends by its limit
    Params p;
    p.x0 = 5.0;
    p.k = 4.0;
    pattern::Workspace ws;
    pattern::Search s = pattern::fitX0Mult(p.view(), ws);
    EXPECT_LE(s.runs, 100);
    EXPECT_GE(s.runs, 1);
}

TEST(FitX0Mult, ReportsTheClampOfTheReferenceRun) {
    Params p;
    p.seqLen = 40;
    pattern::Workspace ws;
    EXPECT_EQ(pattern::fitX0Mult(p.view(), ws).reference.seqLen, 32);
}

TEST(SearchDelta, RecordRulesStopAtTheBound) {
    // seqLen equal to patLen: one sequence, so kIncrement changes nothing
    Params p;
    p.seqLen = 32;
    pattern::SearchRule rule;
    rule.field = Field::KIncrement;
    rule.start = 2.220446049250313e-16;
    rule.truncateDiffs = false;
    rule.bound = 4;
    rule.runLimit = 10000;
    pattern::Workspace ws;
    pattern::Search s = pattern::searchDelta(p.view(), rule, ws);
    EXPECT_EQ(s.delta, 4.0);
    EXPECT_EQ(s.runs, 54);

    rule.bound = 0.5;
    s = pattern::searchDelta(p.view(), rule, ws);
    EXPECT_EQ(s.delta, 0.5);
    EXPECT_EQ(s.runs, 51);
}

TEST(SearchDelta, DownwardSearchesEndOnlyByDistanceOrLimit) {
    Params p;
    p.seqLen = 32;
    pattern::SearchRule rule;
    rule.field = Field::KIncrement;
    rule.start = -2.220446049250313e-16;
    rule.truncateDiffs = false;
    rule.bound = 4;
    rule.runLimit = 300;
    pattern::Workspace ws;
    pattern::Search s = pattern::searchDelta(p.view(), rule, ws);
    EXPECT_EQ(s.runs, 300);
    EXPECT_TRUE(s.delta < 0);
}

TEST(SearchDelta, WholeDifferencesFindSmallerSteps) {
    // truncation ignores differences below one unit, so the search that
    // counts them whole stops no later
    Params p;
    pattern::SearchRule whole;
    whole.field = Field::K;
    whole.truncateDiffs = false;
    whole.start = 1e-15;
    pattern::SearchRule truncated = whole;
    truncated.truncateDiffs = true;
    pattern::Workspace ws;
    EXPECT_LE(pattern::searchDelta(p.view(), whole, ws).runs, pattern::searchDelta(p.view(), truncated, ws).runs);
}

TEST(SearchDelta, StepBounds) {
    Params p;
    pattern::SearchRule rule;  // 100 runs at most, plus the reference
    EXPECT_EQ(pattern::searchSteps(p.view(), rule), 101 * 32);
    rule.start = 2.220446049250313e-16;
    rule.bound = 0.5;
    rule.runLimit = 10000;
    EXPECT_EQ(pattern::searchSteps(p.view(), rule), 52 * 32);
    rule.start = -rule.start;
    EXPECT_EQ(pattern::searchSteps(p.view(), rule), 10001 * 32);
}

}  // namespace
