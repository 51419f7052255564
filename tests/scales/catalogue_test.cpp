// The catalogue in both forms, entry for entry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scales.h"

namespace {

// Checks buildScaleArr and its helpers against tables written out by hand, for both catalogue
// forms. Scales are bit masks in which bit n is pitch class n and bit 12 the octave, so {0, 2, 4,
// 6, 8, 10} is 0x555 and, with the octave, 0x1555. maskOf and doubled compute the expected
// patterns, generated() lists the rows with their index in each form, and build makes a fresh
// catalogue for a test. The Modeshelf form stores these rows doubled over two octaves, the
// Evolvarium form as plain 13-bit masks.
int32_t maskOf(const std::vector<int> &pitchClasses) {
    int32_t m = 0;
    for (int p : pitchClasses) m |= 1 << p;
    return m | 0x1000;  // the octave goes with the root
}

// Repeats the mask an octave higher. Bit 12 of the lower copy and bit 0 of the upper one fall on
// the same place, so 25 bits hold both: 0x1555 becomes 0x1555555.
int32_t doubled(int32_t m) { return m | (m << 12); }

// One expected row; the two indices are its places in scaleArr for each form. Entry 0, the
// chromatic 0x1FFF, has no row here and is checked by the tests of the entry counts.
struct Generated {
    int32_t modeshelfIdx;  // -1: not in the Modeshelf catalogue
    int32_t evolvariumIdx;
    int32_t mask;
    std::vector<int> pitchClasses;  // owned: the rows outlive the braces they are written in
};

const std::vector<Generated> &generated() {
    static const std::vector<Generated> rows = {
        {37, 1, 0x1555, {0, 2, 4, 6, 8, 10}},
        {38, 2, 0x155B, {0, 1, 3, 4, 6, 8, 10}},
        {39, 3, 0x156B, {0, 1, 3, 5, 6, 8, 10}},
        {40, 4, 0x16DB, {0, 1, 3, 4, 6, 7, 9, 10}},
        {41, 5, 0x1277, {0, 1, 2, 4, 5, 6, 9}},
        {42, 6, 0x12B7, {0, 1, 2, 4, 5, 7, 9}},
        {43, 7, 0x12BB, {0, 1, 3, 4, 5, 7, 9}},
        {44, 8, 0x12D7, {0, 1, 2, 4, 6, 7, 9}},
        {45, 9, 0x12DB, {0, 1, 3, 4, 6, 7, 9}},
        {46, 10, 0x12DD, {0, 2, 3, 4, 6, 7, 9}},
        {47, 11, 0x12E7, {0, 1, 2, 5, 6, 7, 9}},
        {48, 12, 0x12EB, {0, 1, 3, 5, 6, 7, 9}},
        {49, 13, 0x12ED, {0, 2, 3, 5, 6, 7, 9}},
        {50, 14, 0x1337, {0, 1, 2, 4, 5, 8, 9}},
        {51, 15, 0x133B, {0, 1, 3, 4, 5, 8, 9}},
        {52, 16, 0x1357, {0, 1, 2, 4, 6, 8, 9}},
        {53, 17, 0x135B, {0, 1, 3, 4, 6, 8, 9}},
        {54, 18, 0x135D, {0, 2, 3, 4, 6, 8, 9}},
        {55, 19, 0x1367, {0, 1, 2, 5, 6, 8, 9}},
        {56, 20, 0x136B, {0, 1, 3, 5, 6, 8, 9}},
        {57, 21, 0x136D, {0, 2, 3, 5, 6, 8, 9}},
        {58, 22, 0x1375, {0, 2, 4, 5, 6, 8, 9}},
        {59, 23, 0x139D, {0, 2, 3, 4, 7, 8, 9}},
        {60, 24, 0x13AB, {0, 1, 3, 5, 7, 8, 9}},
        {61, 25, 0x13AD, {0, 2, 3, 5, 7, 8, 9}},
        {62, 26, 0x13B5, {0, 2, 4, 5, 7, 8, 9}},
        {-1, 27, 0x1557, {0, 1, 2, 4, 6, 8, 10}},
    };
    return rows;
}

// A catalogue of the test's own, and the count its build returned.
struct Built {
    std::unique_ptr<t_scalecat> cat = std::make_unique<t_scalecat>();
    int32_t count = 0;
};

// The returned count is kept beside the catalogue so that a test can compare it with scaleArrLen.
Built build(e_scaleform form) {
    Built b;
    b.count = buildScaleArr(b.cat.get(), form);
    return b;
}

// Ties each hex mask to its spelled-out notes. The later tests compare the catalogue with `mask`
// alone, so a slip in the table would show here.
TEST(ScaleCatalogue, GeneratedTableRowsSpellTheirPitchClasses) {
    for (const auto &row : generated()) EXPECT_EQ(row.mask, maskOf(row.pitchClasses)) << std::hex << row.mask;
}

TEST(ScaleCatalogue, FamiliesAcceptTheExpectedNumberOfMasks) {
    struct Case {
        e_scaleform form;
        int32_t familyA, familyB;
    };
    for (const Case &c : {Case{SCALEFORM_MODESHELF, 12, 28}, Case{SCALEFORM_EVOLVARIUM, 17, 175}}) {
        // Both calls write from the start of the same buffer, so B overwrites A's masks; only the
        // counts are kept apart.
        std::vector<int32_t> tmp(SCALE_ARR_TMP_SIZE, 0);
        EXPECT_EQ(appendScaleFamily(c.form, SCALEFAMILY_A, tmp.data(), 0), c.familyA) << c.form;
        EXPECT_EQ(appendScaleFamily(c.form, SCALEFAMILY_B, tmp.data(), 0), c.familyB) << c.form;
        // candidates are doubled masks with root and octave set
        int32_t n = appendScaleFamily(c.form, SCALEFAMILY_B, tmp.data(), 0);
        for (int32_t i = 0; i < n; ++i) {
            // The low 13 bits give back the single-octave mask the candidate was doubled from.
            int32_t m = tmp[i] & 0x1FFF;
            EXPECT_EQ(tmp[i], doubled(m));
            EXPECT_EQ(m & 0x1001, 0x1001);
        }
    }
}

TEST(ScaleCatalogue, FirstOfEachRotationSetSurvives) {
    // major, then its Dorian rotation, then the whole-tone scale, then major again
    std::vector<int32_t> tmp = {doubled(0x1AB5), doubled(0x16AD), doubled(0x1555), doubled(0x1AB5)};
    // Works in place: a dropped mask becomes 0 and the others keep their index. An exact repeat
    // counts as a rotation too, so the second major goes as well as the Dorian.
    removeScaleRotations(tmp.data(), 4);
    EXPECT_EQ(tmp, (std::vector<int32_t>{doubled(0x1AB5), 0, doubled(0x1555), 0}));
}

TEST(ScaleCatalogue, ModeshelfFormHas63Entries) {
    Built b = build(SCALEFORM_MODESHELF);
    // One chromatic entry, three seven-note scales in 12 transpositions (1 to 36) and 26 generated
    // rows (37 to 62) make 63.
    EXPECT_EQ(b.count, 63);
    EXPECT_EQ(b.cat->scaleArrLen, 63);
    EXPECT_EQ(b.cat->scaleArr[0], 0x1FFF);
    for (int32_t i = 63; i < SCALE_ARR_SIZE; ++i) ASSERT_EQ(b.cat->scaleArr[i], 0) << i;
}

TEST(ScaleCatalogue, ModeshelfFormHoldsTheSevenNoteScalesInEveryTransposition) {
    struct Block {
        int32_t first;
        int32_t doubledMask;
        std::vector<int> pitchClasses;
    };
    Built b = build(SCALEFORM_MODESHELF);
    for (const Block &blk : {Block{1, 0x1AB5AB5, {0, 2, 4, 5, 7, 9, 11}}, Block{13, 0x15AD5AD, {0, 2, 3, 5, 7, 8, 10}},
                             Block{25, 0x19B39B3, {0, 1, 4, 5, 7, 8, 11}}}) {
        EXPECT_EQ(blk.doubledMask, doubled(maskOf(blk.pitchClasses)));
        for (int root = 0; root < 12; ++root) {
            // Shifting the doubled mask down by 12 - root equals moving the scale up by root, with
            // the upper copy filling in from above. Root 0 is stored unshifted: a shift by 12
            // would leave only 0x1AB5 of major's 0x1AB5AB5.
            int32_t entry = b.cat->scaleArr[blk.first + root];
            // the exact pattern the build leaves, high bits included
            EXPECT_EQ(entry, root == 0 ? blk.doubledMask : blk.doubledMask >> (12 - root));
            // Works out the notes a second way, wrapping each at the octave. For major at root 2,
            // the entry is 0x1AB5AB5 >> 10 = 0x6AD6; its low 12 bits, 0xAD6, are {1, 2, 4, 6, 7,
            // 9, 11}, which is D major.
            int32_t want = 0;
            for (int p : blk.pitchClasses) want |= 1 << ((p + root) % 12);
            EXPECT_EQ(entry & 0xFFF, want) << "entry " << blk.first + root;
        }
    }
}

TEST(ScaleCatalogue, ModeshelfFormHoldsTheGeneratedScalesDoubled) {
    Built b = build(SCALEFORM_MODESHELF);
    for (const auto &row : generated()) {
        // The last row exists only in the Evolvarium form; its -1 would index before the array.
        if (row.modeshelfIdx < 0) continue;
        EXPECT_EQ(b.cat->scaleArr[row.modeshelfIdx], doubled(row.mask)) << row.modeshelfIdx;
    }
}

TEST(ScaleCatalogue, EvolvariumFormHas28Entries) {
    Built b = build(SCALEFORM_EVOLVARIUM);
    // The chromatic entry and the 27 generated rows.
    EXPECT_EQ(b.count, 28);
    EXPECT_EQ(b.cat->scaleArrLen, 28);
    EXPECT_EQ(b.cat->scaleArr[0], 0x1FFF);
    for (const auto &row : generated()) EXPECT_EQ(b.cat->scaleArr[row.evolvariumIdx], row.mask) << row.evolvariumIdx;
    for (int32_t i = 28; i < SCALE_ARR_SIZE; ++i) ASSERT_EQ(b.cat->scaleArr[i], 0) << i;
}

TEST(ScaleCatalogue, RebuildingRewritesWhateverWasThere) {
    for (e_scaleform form : {SCALEFORM_MODESHELF, SCALEFORM_EVOLVARIUM}) {
        Built clean = build(form);
        Built dirty;
        // the other form first, then noise over the rest
        buildScaleArr(dirty.cat.get(), form == SCALEFORM_MODESHELF ? SCALEFORM_EVOLVARIUM : SCALEFORM_MODESHELF);
        // Index 100 lies past the entries of both forms (63 and 28), so this noise goes away only
        // if the build clears the unused tail.
        for (int32_t i = 100; i < SCALE_ARR_SIZE; ++i) dirty.cat->scaleArr[i] = -1;
        buildScaleArr(dirty.cat.get(), form);
        // A second build over its own result must change nothing.
        buildScaleArr(dirty.cat.get(), form);
        EXPECT_EQ(dirty.cat->scaleArrLen, clean.cat->scaleArrLen);
        // Compares the whole array, not just the first scaleArrLen entries, so leftovers in the
        // tail are caught.
        for (int32_t i = 0; i < SCALE_ARR_SIZE; ++i) ASSERT_EQ(dirty.cat->scaleArr[i], clean.cat->scaleArr[i]) << i;
    }
}

}  // namespace
