// Matching masks against the Evolvarium catalogue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scales.h"

namespace {

// Checks how a scale mask is matched against the Evolvarium catalogue, which SetUp builds afresh
// for each test. findScale is tested for the entry index and upward shift it reports, scaleFits
// for its verdict on one given entry and shift. The cases share one rule: once moved by the shift,
// the mask may hold no note outside the entry and may lack only a few of the entry's notes.
class ScaleMatching : public ::testing::Test {
protected:
    void SetUp() override { buildScaleArr(cat.get(), SCALEFORM_EVOLVARIUM); }
    std::unique_ptr<t_scalecat> cat = std::make_unique<t_scalecat>();
};

// For major, {0, 2, 4, 5, 7, 9, 11} moved up 1 is {0, 1, 3, 5, 6, 8, 10}, which is entry 3. The
// chromatic entry 0 contains every mask, yet it is not given for major, which lacks five of its
// notes.
TEST_F(ScaleMatching, FindScaleGivesTheFirstFittingIndexAndShift) {
    struct Case {
        int32_t mask, idx, shift;
    };
    const Case cases[] = {
        {0x1AB5, 3, 1},    // major
        {0x15AD, 3, 10},   // natural minor
        {0x1555, 1, 0},    // whole tone
        {0x1FFF, 0, 0},    // chromatic
        {0x1295, 2, 6},    // {0, 2, 4, 7, 9}
        {0x19AD, 17, 1},   // {0, 2, 3, 5, 7, 8, 11}
        {0x12B5, 3, 1},    // {0, 2, 4, 5, 7, 9}
        {0x1001, -1, -1},  // the root alone
    };
    for (const Case &c : cases) {
        // 99 is no expected result, so an output left unwritten fails, also where -1 must report
        // no match.
        int32_t idx = 99, shift = 99;
        findScale(cat.get(), c.mask, &idx, &shift);
        EXPECT_EQ(idx, c.idx) << std::hex << c.mask;
        EXPECT_EQ(shift, c.shift) << std::hex << c.mask;
    }
}

TEST_F(ScaleMatching, FindScaleReadsOnlyTheLow13Bits) {
    int32_t idx = 0, shift = 0;
    // 0x7FFFE000 sets bits 13 to 30, all above the mask proper.
    findScale(cat.get(), 0x7FFFE000 | 0x1AB5, &idx, &shift);
    EXPECT_EQ(idx, 3);
    EXPECT_EQ(shift, 1);
    findScale(cat.get(), -1, &idx, &shift);  // every bit: chromatic
    EXPECT_EQ(idx, 0);
}

// Two tests in one: no note outside the entry, and for this seven-note entry at most two missing.
// 0x12BF has all seven and still fails for its extra note.
TEST_F(ScaleMatching, ScaleFitsNeedsEveryPitchClassInsideTheEntry) {
    // entry 6 is {0, 1, 2, 4, 5, 7, 9}
    ASSERT_EQ(cat->scaleArr[6], 0x12B7);
    struct Case {
        int32_t mask, shift, fits;
        const char *why;
    };
    const Case cases[] = {
        {0x12B7, 0, 1, "the entry itself"},
        {0x12B6, 0, 1, "all seven, the octave bit standing for the root"},
        {0x00B7, 0, 1, "six of seven: 9 missing"},
        {0x0037, 0, 1, "five of seven: 7 and 9 missing"},
        {0x0017, 0, 0, "four of seven: 5, 7 and 9 missing"},
        {0x12BF, 0, 0, "all seven plus pitch class 3"},
        {0x1FFF, 0, 0, "chromatic"},
        {0x0401, 0, 0, "pitch class 10 is outside"},
    };
    for (const Case &c : cases) EXPECT_EQ(scaleFits(cat.get(), c.mask, 6, c.shift), c.fits) << c.why;
}

TEST_F(ScaleMatching, ScaleFitsMovesTheMaskUpByTheShift) {
    // entry 3 is {0, 1, 3, 5, 6, 8, 10}: major moved up one semitone
    EXPECT_EQ(scaleFits(cat.get(), 0x1AB5, 3, 1), 1);
    EXPECT_EQ(scaleFits(cat.get(), 0x1AB5, 3, 0), 0);
    // the octave bit moves with pitch class 0: {0, 2, 4, 7, 9} up 6 is {1, 3, 6, 8, 10}
    EXPECT_EQ(scaleFits(cat.get(), 0x1294, 2, 6), 1);
    // An even shift maps the whole-tone scale onto itself; an odd one gives {1, 3, 5, 7, 9, 11},
    // all outside the entry.
    for (int s = 0; s < 12; ++s) EXPECT_EQ(scaleFits(cat.get(), 0x1555, 1, s), s % 2 == 0 ? 1 : 0) << s;
}

TEST_F(ScaleMatching, ScaleFitsOutsideTheTableOrTheOctaveFitsNothing) {
    struct Case {
        int32_t idx, shift;
    };
    // Valid shifts are 0 to 11. Each argument is tried just past both ends and at the int32_t
    // limits while the other stays at 0.
    for (const Case &c : {Case{-1, 0}, Case{SCALE_ARR_SIZE, 0}, Case{INT32_MIN, 0}, Case{INT32_MAX, 0}, Case{0, -1},
                          Case{0, 12}, Case{0, INT32_MIN}, Case{0, INT32_MAX}})
        EXPECT_EQ(scaleFits(cat.get(), 0x1001, c.idx, c.shift), 0) << c.idx << " " << c.shift;
    // an empty entry inside the table does not fit a mask either
    EXPECT_EQ(scaleFits(cat.get(), 0x1001, 28, 0), 0);
}

}  // namespace
