// Solution records: deep copies, release with its console lines, active
// modules and the input-chain check.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "patch.h"
#include "records.h"

using evo_test::Sol;

namespace {

TEST(EvolvariumRecords, ReleasingNoPopulationPostsOneLine) {
    // No object is created here. The patch is there to collect the lines that freeSols posts.
    host::Patch p;
    t_solution *sols = nullptr;
    int32_t solsLen = 0;
    freeSols(&sols, &solsLen);
    EXPECT_EQ(p.takeLines(), std::vector<std::string>{"post Free Sols 0"});
    EXPECT_EQ(sols, nullptr);
    EXPECT_EQ(solsLen, 0);
}

TEST(EvolvariumRecords, ReleasePostsEverySolutionAndModuleInOrder) {
    host::Patch p;
    int32_t solsLen = 3;
    // calloc zeroes the records, so solution 1, which is never filled in, stands for one without
    // modules between two that have some. freeSols takes over all of this memory.
    auto *sols = static_cast<t_solution *>(calloc(3, sizeof(t_solution)));
    sols[0].varsLen = 2;
    sols[0].vars = static_cast<t_modvar *>(calloc(2, sizeof(t_modvar)));
    evo_test::setRythm(sols[0].vars[1], {1, 0, 2});
    evo_test::setDups(sols[0].vars[1], {0.0, 0.25}, {0.0, 3.0});
    sols[2].varsLen = 1;
    sols[2].vars = static_cast<t_modvar *>(calloc(1, sizeof(t_modvar)));
    freeSols(&sols, &solsLen);
    // Module numbers start again at 0 within each solution. Three solutions with 2, 0 and 1
    // modules give 1 + 3 + 3 = 7 lines.
    EXPECT_EQ(p.takeLines(), (std::vector<std::string>{"post Free Sols 3", "post Free Sols 0", "post Free Vars 0",
                                                       "post Free Vars 1", "post Free Sols 1", "post Free Sols 2",
                                                       "post Free Vars 0"}));
    EXPECT_EQ(sols, nullptr);
    EXPECT_EQ(solsLen, 0);
}

TEST(EvolvariumRecords, CopyOfEmptySolutionKeepsRatingTempoAndScale) {
    t_solution src{};
    src.rating = 2.5;
    src.tempo = 7;
    src.mainScale = 0x1AB5;
    src.mainScaleIdx = 3;
    src.mainScaleShift = 1;
    t_solution dst{};
    // A source without modules must leave the copy with a null pointer and length 0, while the
    // fields of the solution itself are still carried over.
    copySol(&src, &dst);
    EXPECT_EQ(dst.vars, nullptr);
    EXPECT_EQ(dst.varsLen, 0);
    EXPECT_EQ(dst.rating, 2.5);
    EXPECT_EQ(dst.tempo, 7);
    EXPECT_EQ(dst.mainScale, 0x1AB5);
    EXPECT_EQ(dst.mainScaleIdx, 3);
    EXPECT_EQ(dst.mainScaleShift, 1);
}

TEST(EvolvariumRecords, CopyIsDeep) {
    Sol src(2);
    src.s.rating = 1.5;
    src[1].k = 3.7;
    src[1].lockModule = 1;
    evo_test::setRythm(src[1], {1, 0, 2});
    evo_test::setDups(src[1], {0.0, 0.25}, {0.0, 3.0});
    Sol dst(0);
    copySol(&src.s, &dst.s);
    ASSERT_EQ(dst.s.varsLen, 2);
    ASSERT_NE(dst.s.vars, src.s.vars);
    EXPECT_EQ(dst.s.rating, 1.5);
    EXPECT_EQ(dst[1].k, 3.7);
    EXPECT_EQ(dst[1].lockModule, 1);
    ASSERT_EQ(dst[1].rythmLen, 3);
    EXPECT_EQ(dst[1].rythm[2], 2);
    // One write into each of the three arrays of the copy. If copySol had copied a pointer and not
    // the array, the matching source value below would change with it.
    dst[1].rythm[0] = 9;
    dst[1].dupX0[1] = 0.4;
    dst[1].dupTrans[1] = 5.0;
    EXPECT_EQ(src[1].rythm[0], 1);
    EXPECT_EQ(src[1].dupX0[1], 0.25);
    EXPECT_EQ(src[1].dupTrans[1], 3.0);
}

// Each record kind has one release; a released record holds nothing and
// may be released again (the sanitizer run proves nothing is left behind).
TEST(EvolvariumRecords, ReleaseLeavesEmptyRecords) {
    t_modvar mod{};
    evo_test::setRythm(mod, {1, 0, 2});
    evo_test::setDups(mod, {0.0, 0.25}, {0.0, 3.0});
    freeModVar(&mod);
    EXPECT_EQ(mod.rythm, nullptr);
    EXPECT_EQ(mod.dupX0, nullptr);
    EXPECT_EQ(mod.dupTrans, nullptr);
    // The first release set the pointers to null, so the second finds nothing to free.
    freeModVar(&mod);

    t_solution sol{};
    sol.varsLen = 2;
    sol.vars = static_cast<t_modvar *>(calloc(2, sizeof(t_modvar)));
    evo_test::setRythm(sol.vars[1], {1});
    evo_test::setDups(sol.vars[1], {0.5}, {7.0});
    freeSol(&sol);
    EXPECT_EQ(sol.vars, nullptr);
    freeSol(&sol);
}

TEST(EvolvariumRecords, ActiveModulesAscending) {
    Sol sol(NUM_MODULES);
    int32_t idx[NUM_MODULES];
    // The markers -7 and 99 tell written from unwritten: the length must be set to 0 even when no
    // module is active, while the index array keeps its contents.
    std::fill(idx, idx + NUM_MODULES, -7);
    int32_t len = 99;
    getActiveMods(&sol.s, idx, &len);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(idx[0], -7);  // untouched when nothing is active

    sol[1].enableModule = 1;
    // A negative value counts as active too, so the test is for nonzero and not for 1.
    sol[4].enableModule = -3;
    sol[11].enableModule = 1;
    // Only the first len entries are meaningful, and they come in module order.
    getActiveMods(&sol.s, idx, &len);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 4);
    EXPECT_EQ(idx[2], 11);
}

TEST(EvolvariumRecords, SourceModuleSkipsTheModuleItself) {
    // Types from 2 up count the other modules from 0, leaving out the module itself. For module 5,
    // type 6 gives 6 - 2 = 4, and type 7 gives 5, which is moved on to 6. Larger types wrap over
    // the 11 other modules, so type 13 gives 11, then 0. Types below 2 name no module.
    struct Case {
        int32_t module, inputType, source;
    } cases[] = {
        {5, 7, 6},   {5, 6, 4},   {5, 2, 0},  {5, 13, 0},  {0, 2, 1},  {1, 2, 0},
        {11, 12, 10}, {0, 12, 11}, {3, 1, -1}, {3, 0, -1},  {3, -5, -1}, {4, 2147483647, 11},
    };
    for (const Case &c : cases) {
        int32_t s = sourceModule(c.module, c.inputType);
        // Any negative result means that there is no source module, so the exact value is not
        // checked.
        if (c.source < 0)
            EXPECT_LT(s, 0) << c.module << " " << c.inputType;
        else
            EXPECT_EQ(s, c.source) << c.module << " " << c.inputType;
    }
}

TEST(EvolvariumRecords, InputChainsFailExactlyOnCycles) {
    // Types are read as in sourceModule, so {2, 2} makes modules 0 and 1 feed each other. In the
    // long chain each module takes the one before it, 11 links down to module 0, whose type 1 ends
    // it. Length alone must therefore not fail a solution.
    struct Case {
        const char *what;
        std::vector<int32_t> inputTypes;  // module i gets entry i, the rest 0
        int32_t ok;
    } cases[] = {
        {"own inputs", {0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0}, 1},
        {"two modules naming each other", {2, 2}, 0},
        {"three-cycle", {2, 3, 2}, 0},  // 0 -> 1 -> 2 -> 0
        {"chain 11 to 0 ending in own input", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1},
        {"chain into a cycle", {0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 11, 11}, 0},  // 9 <-> 10, 11 -> 10
        {"negative input types", {-4, -1, 2}, 1},
    };
    for (const auto &c : cases) {
        Sol sol(NUM_MODULES);
        // Modules past the end of the list keep type 0, which has no source and ends a chain.
        for (size_t i = 0; i < c.inputTypes.size(); i++) sol[static_cast<int32_t>(i)].inputType = c.inputTypes[i];
        EXPECT_EQ(inputChainsOk(&sol.s, sol.s.varsLen), c.ok) << c.what;
    }
}

TEST(EvolvariumRecords, InputChainsOfASolutionWithoutModulesPass) {
    Sol sol(0);
    EXPECT_EQ(inputChainsOk(&sol.s, 0), 1);
    // The count passed in is 12 although the solution has no modules, so the check must not read
    // the module array on the strength of the count alone.
    EXPECT_EQ(inputChainsOk(&sol.s, NUM_MODULES), 1);
}

}  // namespace
