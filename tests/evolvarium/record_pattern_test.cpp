// The pattern code on module records: the record's fields and double arrays
// read through the one computation, the clamp kept in the record, and the
// bounds that only stored lists can reach.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures.h"
#include "record_pattern.h"

using evo_test::Sol;

namespace {

// The base record for the tests below, which change a few fields each. It has one duplicate with
// offset and transposition 0 and both multipliers at 1, so the six values are those of the plain
// pattern.
void workedExample(t_modvar &m) {
    m.patLen = 6;
    m.seqLen = 3;
    m.nMult = 1;
    m.seqStart = 0;
    m.k = 3.75;
    m.x0 = 0.01;
    m.kIncrement = 0.001953125;
    m.kIncMult = 1.0;
    m.x0Mult = 1.0;
    m.mult = 10.0;
    evo_test::setDups(m, {0.0}, {0.0});
}

TEST(EvolvariumRecordPattern, WorkedExampleFromTheRecord) {
    Sol sol(1);
    workedExample(sol[0]);
    std::vector<double> out;
    pattern::Workspace ws;
    recordPattern(&sol[0], out, ws);
    // Two passes of seqLen 3 fill patLen 6, and the second does not repeat the first: 2.430540
    // becomes 2.433975. The figures are rounded, hence the tolerance of 1e-6.
    const double expected[] = {-2.84e-8, 2.430540, 9.984884, 0.000485, 2.433975, 9.9999998};
    ASSERT_EQ(out.size(), 6u);
    for (size_t j = 0; j < 6; j++) EXPECT_NEAR(out[j], expected[j], 1e-6) << j;
}

TEST(EvolvariumRecordPattern, OffsetsTakeTheRecordsMultiplierAndTranspositionsAdd) {
    Sol sol(1);
    workedExample(sol[0]);
    evo_test::setDups(sol[0], {0.0, 0.5}, {0.0, 12.0});
    sol[0].x0Mult = 0.02;  // the second duplicate starts at 0.01 + 0.01
    std::vector<double> out, single;
    pattern::Workspace ws;
    recordPattern(&sol[0], out, ws);
    ASSERT_EQ(out.size(), 12u);
    Sol other(1);
    workedExample(other[0]);
    // The same start value is now given directly, with offset 0. Half of 0.02 added to 0.01 gives
    // exactly 0.02 in doubles, so the values can be compared for equality.
    other[0].x0 = 0.02;
    evo_test::setDups(other[0], {0.0}, {12.0});
    recordPattern(&other[0], single, ws);
    // Duplicates lie one after the other in the output, so the second one begins at index 6.
    for (size_t j = 0; j < 6; j++) EXPECT_EQ(out[6 + j], single[j]) << j;
}

TEST(EvolvariumRecordPattern, SeqLenAbovePatLenIsClampedInTheRecord) {
    Sol sol(1);
    workedExample(sol[0]);
    sol[0].seqLen = 50;
    std::vector<double> out;
    pattern::Workspace ws;
    recordPattern(&sol[0], out, ws);
    // The clamp to patLen is written into the record, so code that reads seqLen afterwards sees 6
    // and no longer 50.
    EXPECT_EQ(sol[0].seqLen, 6);
    EXPECT_EQ(out.size(), 6u);
}

TEST(EvolvariumRecordPattern, OversizedPatternsAreNotComputed) {
    // The limit is on patLen times duplicates: 32767 * 1 passes, while 8192 * 4 = 32768 is one too
    // many. The rows on map steps and stride ask for only 4096 and 2 values, so there the work is
    // what stops them.
    struct Case {
        const char *what;
        int32_t patLen, seqLen, seqStart, nMult, duplicates;
        size_t values;
    } cases[] = {
        {"32767 values", 32767, 1, 0, 1, 1, 32767},
        {"32768 values", 8192, 1, 0, 1, 4, 0},
        {"too many map steps", 4096, 1, 2000, 1, 1, 0},
        {"long stride", 2, 2, 0, 2000000000, 1, 0},
        {"no duplicates", 16, 4, 0, 1, 0, 0},
        {"negative pattern length", -5, 1, 0, 1, 1, 0},
    };
    for (const auto &c : cases) {
        Sol sol(1);
        workedExample(sol[0]);
        sol[0].patLen = c.patLen;
        sol[0].seqLen = c.seqLen;
        sol[0].seqStart = c.seqStart;
        sol[0].nMult = c.nMult;
        evo_test::setDups(sol[0], std::vector<double>(c.duplicates, 0.0), std::vector<double>(c.duplicates, 0.0));
        // The vector starts with two old values, so a size of 0 shows that a refused pattern
        // empties the output and does not merely leave it alone.
        std::vector<double> out{1.0, 2.0};
        pattern::Workspace ws;
        recordPattern(&sol[0], out, ws);
        EXPECT_EQ(out.size(), c.values) << c.what;
    }
}

TEST(EvolvariumRecordPattern, KIncrementFitReadsTheRecordAndLeavesItAlone) {
    Sol sol(1);
    workedExample(sol[0]);
    sol[0].seqStart = 40;
    sol[0].k = 3.6;
    // A plain struct copy shares the array pointers with the record, so the dupX0 check below
    // compares addresses and not contents.
    t_modvar before = sol[0];
    pattern::Workspace ws;
    double fitted = recordKIncMult(&sol[0], ws);
    EXPECT_GT(fitted, 0.0);
    EXPECT_LE(fitted, 1.0);
    // a power of two times the start 2^-52
    int e = 0;
    // frexp returns a fraction from 0.5 up to 1, and exactly 0.5 only for a power of two: 0.25 is
    // 0.5 * 2^-1.
    EXPECT_EQ(std::frexp(fitted, &e), 0.5);
    EXPECT_EQ(sol[0].seqLen, before.seqLen);
    EXPECT_EQ(sol[0].patLen, before.patLen);
    EXPECT_EQ(sol[0].kIncrement, before.kIncrement);
    EXPECT_EQ(sol[0].dupX0, before.dupX0);

    EXPECT_EQ(fitted, pattern::fitKIncMult(recordView(&sol[0]), pattern::kStartRecord, ws).kIncMult);
}

TEST(EvolvariumRecordPattern, KIncrementFitEdgeCases) {
    struct Case {
        const char *what;
        int32_t seqStart, duplicates;
        double expected;  // < 0: any fitted value below 1
    } cases[] = {
        {"first iterates never turn", 1, 1, 1.0},
        {"seqStart below 1", -3, 1, 1.0},
        {"sweep too long to run", 2000000, 1, 1.0},
        {"no duplicates: offset and transposition 0", 40, 0, -1.0},
    };
    for (const auto &c : cases) {
        Sol sol(1);
        workedExample(sol[0]);
        sol[0].k = 3.6;
        sol[0].seqStart = c.seqStart;
        evo_test::setDups(sol[0], std::vector<double>(c.duplicates, 0.0), std::vector<double>(c.duplicates, 0.0));
        pattern::Workspace ws;
        double fitted = recordKIncMult(&sol[0], ws);
        // Where no fit is made or needed, the result must be exactly 1. The row without duplicates
        // only has to come out below 1, which shows that the fit still ran with empty arrays.
        if (c.expected >= 0) {
            EXPECT_EQ(fitted, c.expected) << c.what;
        } else {
            EXPECT_LT(fitted, 1.0) << c.what;
        }
    }
}

}  // namespace
