// The fitting on its own: the worked examples, the working values, the
// degree table, and inputs at the edges of the arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fold.h"
#include "fold_math.h"
#include "lists.h"

using tftest::Ints;
using tftest::kChromatic;
using tftest::kMajor;
using tftest::kTriad;

namespace {

const Ints kPattern{0, 2, 5, 3, 7, 1, 4, 6};

struct Fit {
    Ints pattern, keys, mainList, subList;
    int32_t scaleSize = 7;
    int32_t octaveRange = 1;
    int32_t chromatic = 0;
};

std::vector<int32_t> fit(const Fit &f, t_fitrun *run = nullptr) {
    // the values as 32-bit integers, saturated as Tonefold reads its atoms
    auto ints = [](const tftest::Ints &a) {
        std::vector<int32_t> v;
        for (auto n : a) v.push_back(num::clamp_int<int32_t>(n));
        return v;
    };
    const std::vector<int32_t> pattern = ints(f.pattern), keys = ints(f.keys), mainList = ints(f.mainList),
                               subList = ints(f.subList);
    auto span = [](const std::vector<int32_t> &a) { return t_intspan{a.data(), static_cast<int32_t>(a.size())}; };
    const t_fitinput in{span(pattern), span(keys), span(mainList), span(subList), f.scaleSize, f.octaveRange,
                        f.chromatic};
    std::vector<int32_t> out(f.pattern.size(), -1);
    t_fitrun local;
    tonefold_fit_run(&in, run ? run : &local, out.data());
    return out;
}

struct Case {
    std::string name;
    Fit in;
    std::vector<int32_t> expected;
};

// gtest names each case after its parameter: the name, not the bytes
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class FitExamples : public testing::TestWithParam<Case> {};

TEST_P(FitExamples, GiveTheDocumentedNotes) { EXPECT_EQ(fit(GetParam().in), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Tonefold, FitExamples,
    testing::Values(
        Case{"OneKey", {kPattern, {60}, kMajor, kTriad}, {60, 64, 67, 64, 72, 60, 67, 72}},
        // step classes 2 and 4 go to the second key, four main steps up
        Case{"TwoKeys", {kPattern, {60, 67}, kMajor, kTriad}, {60, 71, 74, 71, 72, 60, 74, 72}},
        Case{"KeyOnD", {kPattern, {62}, kMajor, kTriad}, {62, 65, 69, 65, 74, 62, 69, 74}},
        Case{"KeyPastTheList", {kPattern, {120}, kMajor, kTriad}, {20, 20, 20, 20, 20, 20, 20, 20}},
        Case{"ChromaticMode", {kPattern, {60, 67}, kChromatic, kTriad, 12, 1, 1}, {60, 60, 76, 64, 76, 60, 64, 76}},
        Case{"FlatPattern", {{5, 5, 5}, {60}, kMajor, kTriad}, {79, 79, 79}},
        // no degree reaches 100 and the first sits at position 0
        Case{"RangeBeyondEveryDegree", {{0, 100}, {60}, kMajor, kTriad}, {60, 60}},
        // rem(-12, 12) = 0: the second key folds onto the first
        Case{"KeyAnOctaveDown", {{0, 1, 2, 3}, {60, 48}, kMajor, kTriad}, {60, 60, 64, 67}},
        // the offset keeps its sign: -5 semitones
        Case{"KeyBelowTheFirst", {kPattern, {60, 55}, kMajor, kTriad}, {60, 59, 62, 59, 72, 60, 62, 72}},
        // one class per key; the fourth and fifth keys get nothing
        Case{"MoreKeysThanClasses", {kPattern, {60, 67, 72, 74, 76}, kMajor, kTriad}, {60, 71, 67, 71, 72, 60, 67, 72}},
        Case{"WiderOctaveRange", {kPattern, {60, 67, 72}, kMajor, kTriad, 7, 2}, {60, 71, 79, 71, 72, 60, 79, 72}},
        // a negative base degree clamps the index to 0
        Case{"NegativePattern", {{-7, 0}, {60}, kMajor, kTriad}, {60, 60}},
        // one class for everything, and the root at position 0
        Case{"ScaleSizeZero", {kPattern, {60, 67}, kMajor, kTriad, 0}, {0, 4, 7, 4, 12, 0, 7, 12}},
        Case{"SubScaleHeaderOnly", {kPattern, {60}, kMajor, {0}}, {60, 60, 60, 60, 60, 60, 60, 60}},
        Case{"NoSubNoteInTheMainScale", {{0, 3}, {60}, kMajor, {0, 1, 3, 6}}, {60, 60}},
        Case{"MainListHeaderOnly", {{0, 3}, {60}, {0}, kTriad}, {20, 20}},
        // the uniform note reads atom round(K0 * scaleSize / 12) + 1
        Case{"UniformNoteOffTheList", {{0, 100}, {200}, kMajor, kTriad}, {20, 20}}),
    [](const testing::TestParamInfo<Case> &i) { return i.param.name; });

TEST(TonefoldFit, KeepsItsWorkingValues) {
    t_fitrun run;
    fit({kPattern, {60, 67}, kMajor, kTriad}, &run);
    EXPECT_EQ(run.foundCount, 30);
    EXPECT_EQ(run.degreeCount, 30);
    EXPECT_EQ(std::vector<int32_t>(run.degreePos.begin(), run.degreePos.begin() + 4), (std::vector<int32_t>{0, 2, 4, 7}));
    EXPECT_EQ(run.patMin, 0);
    EXPECT_EQ(run.patMax, 7);
    EXPECT_EQ(run.patRange, 7);
    EXPECT_EQ(run.spanDegree, 3);
    EXPECT_EQ(run.baseDegree, 0);
    EXPECT_EQ(run.relDegree, (std::vector<int32_t>{0, 1, 2, 1, 3, 0, 2, 3}));
    EXPECT_EQ(run.stepClass, (std::vector<int32_t>{0, 2, 4, 2, 0, 0, 4, 0}));
    // equal classes stay in pattern order
    EXPECT_EQ(run.classOrder, (std::vector<int32_t>{0, 4, 5, 7, 1, 3, 2, 6}));
    EXPECT_EQ(run.classCount, 3);
}

TEST(TonefoldFit, FlatPatternSpansOneDegree) {
    t_fitrun run;
    fit({{5, 5, 5}, {60}, kMajor, kTriad}, &run);
    EXPECT_EQ(run.patRange, 1);
    EXPECT_EQ(run.spanDegree, 1);
    EXPECT_EQ(run.baseDegree, 5);
    EXPECT_FALSE(run.uniform);
}

TEST(TonefoldFit, CountsTheFirstOctaveOfDegreesByTheAtomBelow) {
    t_fitrun run;
    fit({kPattern, {60}, kChromatic, kTriad, 12, 1, 1}, &run);
    EXPECT_EQ(run.octaveDegrees, 4);
    fit({kPattern, {60}, kMajor, kTriad}, &run);
    EXPECT_EQ(run.octaveDegrees, 4);  // atoms 0, 2 (note 2), 4 (5), 7 (11)
}

TEST(TonefoldFit, PatternExtremesStartFrom999) {
    t_fitrun run;
    fit({{1500, 2000}, {60}, kMajor, kTriad}, &run);
    EXPECT_EQ(run.patMin, 999);
    EXPECT_EQ(run.patMax, 2000);
    fit({{-1500, -2000}, {60}, kMajor, kTriad}, &run);
    EXPECT_EQ(run.patMin, -2000);
    EXPECT_EQ(run.patMax, -999);
}

struct DegreeCase {
    std::string name;
    Ints mainList, subList;
    std::vector<int32_t> degreePos;  // all S slots, 0 where nothing was written
    int32_t foundCount, degreeCount;
};

void PrintTo(const DegreeCase &c, std::ostream *os) { *os << c.name; }

class DegreeTable : public testing::TestWithParam<DegreeCase> {};

TEST_P(DegreeTable, RecordsTheSharedNotes) {
    const DegreeCase &c = GetParam();
    t_fitrun run;
    fit({{0, 1}, {60}, c.mainList, c.subList}, &run);
    EXPECT_EQ(run.degreePos, c.degreePos);
    EXPECT_EQ(run.foundCount, c.foundCount);
    EXPECT_EQ(run.degreeCount, c.degreeCount);
}

INSTANTIATE_TEST_SUITE_P(
    Tonefold, DegreeTable,
    testing::Values(
        // a repeated sub note finds the same main position again
        DegreeCase{"RepeatedSubNote", kMajor, {0, 4, 4, 7}, {2, 2, 4, 0}, 3, 3},
        DegreeCase{"MissingSubNote", kMajor, {0, 1, 4}, {2, 0, 0}, 1, 1},
        // notes left when the main scale runs out count neither way
        DegreeCase{"MainScaleRunsOut", {0, 0, 2, 4}, {0, 0, 4, 7, 12}, {0, 2, 0, 0, 0}, 2, 4},
        DegreeCase{"HeaderOnly", kMajor, {0}, {0}, 0, 0},
        DegreeCase{"MainHeaderOnly", {0}, {0, 0, 4}, {0, 0, 0}, 0, 2}),
    [](const testing::TestParamInfo<DegreeCase> &i) { return i.param.name; });

// Degree indices at or past the end of the table give 20; the last slot,
// left 0 because the table has one entry more than the notes, reads position 0.
TEST(TonefoldFit, DegreeIndexPastTheTableGives20) {
    EXPECT_EQ(fit({{29, 30}, {0}, kMajor, kTriad}), (std::vector<int32_t>{115, 115}));
    EXPECT_EQ(fit({{30, 31}, {0}, kMajor, kTriad}), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(fit({{31, 32}, {0}, kMajor, kTriad}), (std::vector<int32_t>{20, 20}));
    EXPECT_EQ(fit({{500, 501}, {0}, kMajor, kTriad}), (std::vector<int32_t>{20, 20}));
    // a chromatic key shift of two degrees past a one-octave sub scale
    EXPECT_EQ(fit({{0, 7}, {60, 67}, kChromatic, {0, 0, 4, 7}, 12, 1, 1}), (std::vector<int32_t>{60, 20}));
}

// With step classes past 999 every position is still placed exactly once.
TEST(TonefoldFit, OrdersLargeStepClasses) {
    Ints longMain{0};
    for (int64_t n = 0; n < 2000; ++n) longMain.push_back(n);
    t_fitrun run;
    const auto out = fit({{0, 1500, 1000}, {0, 1, 2}, longMain, {0, 0, 1000, 1500}, 5000}, &run);
    EXPECT_EQ(run.stepClass, (std::vector<int32_t>{0, 1500, 1000}));
    EXPECT_EQ(run.classOrder, (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(run.classCount, 3);
    // one class per key: roots 0, 417 and 833 positions up
    EXPECT_EQ(out, (std::vector<int32_t>{0, 20, 1417}));
}

// Values beyond 32 bits saturate; the result follows the usual rules.
TEST(TonefoldFit, HugeValuesSaturate) {
    constexpr int64_t big = int64_t{1} << 40;
    constexpr int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    t_fitrun run;
    fit({{-big, big}, {60}, kMajor, kTriad}, &run);
    EXPECT_EQ(run.patMin, lo);
    EXPECT_EQ(run.patMax, hi);
    EXPECT_TRUE(run.uniform);

    // the first degree at position 1: the quotient leaves 32 bits, so the
    // relative degree is 1, and the base degree drives the index below 0
    const Ints subOnD{0, 2, 14, 26};
    EXPECT_EQ(fit({{lo, hi}, {60}, kMajor, subOnD}, &run), (std::vector<int32_t>{62, 62}));
    EXPECT_EQ(run.relDegree, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(run.baseDegree, lo);

    EXPECT_EQ(fit({kPattern, {big}, kMajor, kTriad}), std::vector<int32_t>(8, 20));
    EXPECT_EQ(fit({kPattern, {-big}, kMajor, kTriad}), std::vector<int32_t>(8, 20));
    EXPECT_EQ(fit({kPattern, {60, -big, big}, kChromatic, kTriad, 12, 6, 1}).size(), 8u);
    for (int32_t size : {hi, lo, -7, 1})
        for (int32_t chromatic : {0, 1}) {
            const auto out = fit({kPattern, {60, 67, 65}, kMajor, kTriad, size, 3, chromatic});
            for (int32_t n : out) EXPECT_TRUE(n == 20 || (n >= 0 && n < 120)) << size << " " << n;
        }
    // main notes beyond 32 bits come out saturated
    EXPECT_EQ(fit({{0, 1}, {0}, {0, 0, big}, {0, 0, big}}), (std::vector<int32_t>{0, hi}));
}

TEST(TonefoldArithmetic, RoundsTowardZeroAfterAddingAHalf) {
    EXPECT_EQ(tonefold::round32(-2.3f), -1);
    EXPECT_EQ(tonefold::round32(2.5f), 3);
    EXPECT_EQ(tonefold::round32(-0.7f), 0);
    EXPECT_EQ(tonefold::trunc32(-3.9f), -3);
    EXPECT_EQ(tonefold::trunc32(NAN), 0);
    EXPECT_EQ(tonefold::trunc32(3e9f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(tonefold::trunc32(-3e9f), std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(tonefold::fits32(-2147483648.0f));
    EXPECT_FALSE(tonefold::fits32(2147483648.0f));
    EXPECT_FALSE(tonefold::fits32(NAN));
    EXPECT_EQ(tonefold::rem64(-5, 12), -5);
    EXPECT_EQ(tonefold::rem64(-12, 12), 0);
    EXPECT_EQ(tonefold::rem64(30, 24), 6);
}

}  // namespace
