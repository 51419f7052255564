// Modeshelf in a patch: what comes out for each index, in which order, and
// what the console shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "modeshelf.h"
#include "patch.h"
#include "patch_fixture.h"
#include "scales.h"

namespace {

// The two lines one scale gives: notes per octave (right), then the list (left).
std::vector<std::string> scaleOut(const std::string &box, const std::vector<int> &pitchClasses) {
    std::string list = "out " + box + " 0 list 0";
    int perOctave = 0;
    for (int o = 0; o < 10; ++o)
        for (int p = 0; p < 12; ++p)
            for (int q : pitchClasses)
                if (q == p) {
                    list += " " + std::to_string(o * 12 + p);
                    if (o == 0) ++perOctave;
                }
    return {"out " + box + " 1 int " + std::to_string(perOctave), list};
}

using ModeshelfTest = testing_support::BoxTest<t_modeshelf, "Modeshelf", "m">;

TEST_F(ModeshelfTest, PostsTheInstanceLineAndHasOneInletTwoOutlets) {
    const auto &lines = created;
    ASSERT_FALSE(lines.empty());
    // the class line comes only with the first load in the process
    if (lines.size() == 2) {
        EXPECT_EQ(lines[0], "post Modeshelf object loaded...");
    }
    EXPECT_EQ(lines.back(), "post  new Modeshelf object instance added to patch...");
    EXPECT_LE(lines.size(), 2u);
    EXPECT_EQ(p.inletCount("m"), 1);
    EXPECT_EQ(p.outletCount("m"), 2);
    EXPECT_EQ(x()->scaleIdx, 0);
}

TEST_F(ModeshelfTest, BangOnANewObjectSendsTheChromaticScale) {
    p.send("m", 0, "bang");
    auto lines = p.takeLines();
    EXPECT_EQ(lines, scaleOut("m", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // 121 atoms: the header and 0..119
    EXPECT_EQ(lines[1].rfind(" 118 119"), lines[1].size() - 8);
}

TEST_F(ModeshelfTest, IntSelectsAnEntryAndSendsIt) {
    struct Case {
        t_atom_long idx;
        std::vector<int> pitchClasses;
    };
    const Case cases[] = {
        {1, {0, 2, 4, 5, 7, 9, 11}},    // major on 0
        {2, {0, 1, 3, 5, 6, 8, 10}},    // major on 1
        {12, {11, 1, 3, 4, 6, 8, 10}},  // major on 11
        {13, {0, 2, 3, 5, 7, 8, 10}},   // natural minor on 0
        {20, {7, 9, 10, 0, 2, 3, 5}},   // natural minor on 7
        {25, {0, 1, 4, 5, 7, 8, 11}},
        {36, {11, 0, 3, 4, 6, 7, 10}},  // the same with root 11
        {37, {0, 2, 4, 6, 8, 10}},      // whole tone
        {40, {0, 1, 3, 4, 6, 7, 9, 10}},
        {62, {0, 2, 4, 5, 7, 8, 9}},    // the last entry
    };
    for (const Case &c : cases) {
        p.send("m", 0, "int", {host::makeLong(c.idx)});
        EXPECT_EQ(p.takeLines(), scaleOut("m", c.pitchClasses)) << c.idx;
        EXPECT_EQ(x()->scaleIdx, c.idx);
    }
}

TEST_F(ModeshelfTest, WholeToneListEndsIn118) {
    p.send("m", 0, "int 37");
    auto lines = p.takeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "out m 1 int 6");
    EXPECT_TRUE(lines[1].ends_with(" 114 116 118")) << lines[1];
}

TEST_F(ModeshelfTest, EmptyAndOutOfTableIndicesSendTheHeaderAlone) {
    const t_atom_long indices[] = {63, 100, 2047, -1, 2048, INT32_MIN, 4294967297, INT64_MIN, INT64_MAX};
    for (t_atom_long idx : indices) {
        p.send("m", 0, "int", {host::makeLong(idx)});
        EXPECT_EQ(p.takeLines(), (std::vector<std::string>{"out m 1 int 0", "out m 0 list 0"})) << idx;
    }
    // a float far out of range saturates like an int
    EXPECT_EQ(send(0, "float -0.5e300"), (std::vector<std::string>{"out m 1 int 0", "out m 0 list 0"}));
}

TEST_F(ModeshelfTest, BangRepeatsTheSelectedEntry) {
    p.send("m", 0, "int 1");
    auto first = p.takeLines();
    p.send("m", 0, "bang");
    p.send("m", 0, "bang");
    auto again = p.takeLines();
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(again.begin(), again.begin() + 2), first);
    EXPECT_EQ(std::vector<std::string>(again.begin() + 2, again.end()), first);
}

TEST_F(ModeshelfTest, FloatIsTruncatedToAnIndexOtherMessagesAreRefused) {
    p.send("m", 0, "float 2.9");
    EXPECT_EQ(p.takeLines(), scaleOut("m", {0, 1, 3, 5, 6, 8, 10}));
    p.send("m", 0, "list 5");
    p.send("m", 0, "foo");
    EXPECT_EQ(p.takeLines(), (std::vector<std::string>{"error m: doesn't understand \"list\"",
                                                       "error m: doesn't understand \"foo\""}));
}

TEST_F(ModeshelfTest, AssistTexts) {
    EXPECT_EQ(p.assist("m", false, 0), "Inlet 0: Scale Idx");
    EXPECT_EQ(p.assist("m", true, 0), "Get scales");
    EXPECT_EQ(p.assist("m", true, 1), "Get scales");
    EXPECT_EQ(p.takeLines(), (std::vector<std::string>{"assist m in 0 Inlet 0: Scale Idx", "assist m out 0 Get scales",
                                                       "assist m out 1 Get scales"}));
}

TEST_F(ModeshelfTest, LaterInstancesAndOtherCataloguesLeaveTheFirstUnchanged) {
    p.send("m", 0, "int 14");
    auto before = p.takeLines();
    p.create("m2", "Modeshelf");
    p.send("m2", 0, "int 40");
    // the catalogue of this program is another library's: rebuilding it in
    // the other form must not reach the plug-in's own
    {
        host::Patch console;
        buildScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);
    }
    p.takeLines();
    p.send("m", 0, "bang");
    EXPECT_EQ(p.takeLines(), before);
    EXPECT_EQ(before, scaleOut("m", {1, 3, 4, 6, 8, 9, 11}));  // natural minor on 1
}

TEST_F(ModeshelfTest, AnEvolvariumInTheSamePatchKeepsItsOwnCatalogue) {
    if (!std::filesystem::exists(std::string(PLUGIN_DIR) + "/Evolvarium.so")) GTEST_SKIP() << "no Evolvarium plug-in";
    p.create("e", "Evolvarium");
    auto lines = p.takeLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "post Total Scales: 28"), lines.end());
    // entry 1 is the major scale here, the whole-tone scale in the other form
    p.send("m", 0, "int 1");
    EXPECT_EQ(p.takeLines(), scaleOut("m", {0, 2, 4, 5, 7, 9, 11}));
    p.send("m", 0, "int 40");
    EXPECT_EQ(p.takeLines(), scaleOut("m", {0, 1, 3, 4, 6, 7, 9, 10}));
}

TEST_F(ModeshelfTest, FreeingPostsNothingAndLeavesOthersWorking) {
    p.create("m2", "Modeshelf");
    p.takeLines();
    p.free("m");
    EXPECT_TRUE(p.takeLines().empty());
    p.send("m2", 0, "int 1");
    EXPECT_EQ(p.takeLines(), scaleOut("m2", {0, 2, 4, 5, 7, 9, 11}));
}

TEST_F(ModeshelfTest, NotesReachAReceiverRightOutletFirst) {
    // a second Modeshelf on the first's right outlet sends entry 6 (major on
    // 5), the first's notes per octave, before the first's list goes out
    p.create("n", "Modeshelf");
    p.connect("m", 1, "n", 0);
    p.takeLines();
    p.send("m", 0, "int 37");
    auto lines = p.takeLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "out m 1 int 6");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 3), scaleOut("n", {5, 7, 9, 10, 0, 2, 4}));
    EXPECT_TRUE(lines[3].starts_with("out m 0 list 0 0 2 4 6 8 10 12"));
}

}  // namespace
