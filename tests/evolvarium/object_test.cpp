// The Evolvarium object in a patch: creation, Generate, GetSol, SetSol,
// help texts and release, by the lines it posts and the lists it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "atoms.h"
#include "fixtures.h"
#include "patch_fixture.h"
#include "patch.h"
#include "evolvarium.h"

namespace {

// The list GetSol sends when it has no solution to give. The text holds the whole console line
// with the object name e, so it can be compared directly with what getSol returns.
const std::string kFallback = "out e 0 list PlayModule:DataInput[1]:ThreshTime 30 &";

class EvolvariumObject : public testing_support::BoxTest<t_evolvarium, "Evolvarium", "e"> {
protected:
    // The tick count must be fixed before the base SetUp creates the object, because creation
    // seeds the random generator from it. In the other order the draws would differ from run to
    // run.
    void SetUp() override {
        host::Patch::setTicks(4711);
        BoxTest::SetUp();
    }
    // The tick count is set through a static call and would outlive this test's patch, so it is
    // cleared here for the tests that follow.
    void TearDown() override { host::Patch::setTicks(std::nullopt); }

    // Lines without the catalogue matches of sub scales and the rare
    // constrained-draw messages, which depend on the draws.
    static std::vector<std::string> steady(const std::vector<std::string> &lines) {
        std::vector<std::string> out;
        for (const auto &l : lines)
            if (!evo_test::isDrawnLine(l)) out.push_back(l);
        return out;
    }

    // Lines posted when a population of 10 x 12 is released.
    static std::vector<std::string> releaseLines(int solsLen = POP_SIZE) {
        // The order is the total first, then each solution's index followed by its modules. The
        // default gives 1 + 10 + 10 * 12 = 131 lines. Each solution is taken to have NUM_MODULES
        // modules, so this does not fit a population that SetSol has grown.
        std::vector<std::string> out{"post Free Sols " + std::to_string(solsLen)};
        for (int s = 0; s < solsLen; s++) {
            out.push_back("post Free Sols " + std::to_string(s));
            for (int m = 0; m < NUM_MODULES; m++) out.push_back("post Free Vars " + std::to_string(m));
        }
        return out;
    }

    std::string getSol(const std::string &arg) {
        // An empty argument sends the bare word GetSol without a trailing space, which is the case
        // of no index at all.
        p.send("e", 0, "GetSol" + (arg.empty() ? "" : " " + arg));
        std::vector<std::string> lines = p.takeLines();
        // A fatal assertion needs a void function, so this check only records the failure, and the
        // return below has to cope with an empty vector.
        EXPECT_EQ(lines.size(), 1u) << arg;
        return lines.empty() ? "" : lines[0];
    }
};

// Joins expected line lists in argument order. The first list is copied, so the caller's vector
// stays as it was, and the fold appends the remaining ones from left to right.
template <typename... T>
std::vector<std::string> cat(const std::vector<std::string> &a, T... rest) {
    std::vector<std::string> out = a;
    (out.insert(out.end(), rest.begin(), rest.end()), ...);
    return out;
}

TEST_F(EvolvariumObject, CreationBuildsTheCatalogueThenAnnouncesItself) {
    // The checks below index from the end, so two lines must exist. The "loaded" line does not
    // come with each creation and is checked only when a third line is there.
    ASSERT_GE(created.size(), 2u);
    EXPECT_EQ(created[created.size() - 2], "post Total Scales: 28");
    EXPECT_EQ(created.back(), "post  new Evolvarium object instance added to patch...");
    if (created.size() == 3) { EXPECT_EQ(created[0], "post Evolvarium object loaded..."); }
    EXPECT_EQ(x()->generated, 0);
    // Creation allocates no population. Solutions appear with the first Generate, NextGen or
    // SetSol, which is why a GetSol before that has nothing to send.
    EXPECT_EQ(x()->sols, nullptr);
    EXPECT_EQ(x()->solsLen, 0);
    EXPECT_EQ(p.inletCount("e"), 2);
    EXPECT_EQ(p.outletCount("e"), 1);
}

TEST_F(EvolvariumObject, GetSolFallsBackUnlessGivenAnIntegerIndexInRange) {
    EXPECT_EQ(getSol("0"), kFallback);  // nothing generated yet
    p.send("e", 0, "Generate");
    p.takeLines();
    // In turn: no index, a float with a whole value, a negative, one past the last of ten
    // solutions, a symbol, and a number too large for 32 bits.
    for (const char *arg : {"", "2.0", "-1", "10", "foo", "99999999999"}) EXPECT_EQ(getSol(arg), kFallback) << arg;
    // Atoms after a valid index are ignored. The rest of the list depends on the draws, so only
    // its fixed beginning is compared, rfind with position 0 being a starts-with test.
    std::string sol = getSol("2 foo");
    EXPECT_EQ(sol.rfind("out e 0 list PlayModule:Rating 0.0 & TempoPanel:Tempo 4 & PlayModule:LockModule[0] 0 &", 0), 0u)
        << sol;
    EXPECT_NE(sol.find("PlayModule:PatternGen[11]:Banger 1 &"), std::string::npos);
}

TEST_F(EvolvariumObject, GenerateFillsTenSolutionsOfTwelveModules) {
    p.send("e", 0, "Generate");
    // "Free Sols 0" shows that generating releases the old population first, here an empty one.
    EXPECT_EQ(steady(p.takeLines()),
              (std::vector<std::string>{"post Generate", "post Free Sols 0", "post Done newGen()"}));
    ASSERT_EQ(x()->solsLen, POP_SIZE);
    EXPECT_EQ(x()->generated, 1);
    for (int32_t s = 0; s < POP_SIZE; s++) {
        EXPECT_EQ(x()->sols[s].varsLen, NUM_MODULES);
        EXPECT_EQ(x()->sols[s].tempo, 4);
        for (int32_t i = 0; i < NUM_MODULES; i++) {
            EXPECT_EQ(x()->sols[s].vars[i].enableModule, 0);
            EXPECT_EQ(x()->sols[s].vars[i].inputType, 0);
        }
    }
    // The second Generate finds ten full solutions, so their 131 release lines stand between the
    // index line and the closing line. The index is posted before anything is released.
    p.send("e", 0, "Generate current 4");
    EXPECT_EQ(steady(p.takeLines()),
              cat(std::vector<std::string>{"post Generate", "post current solIdx 4"}, releaseLines(),
                  std::vector<std::string>{"post Done newGen()"}));
}

TEST_F(EvolvariumObject, CommandsOnTheRightInletAreIgnored) {
    // One object receives all four messages, so a command that got through would set generated or
    // sols and also fail the rounds after it.
    for (const char *message : {"Generate", "NextGen", "GetSol 0", "SetSol current 1 PlayModule::Rating 2.0"}) {
        p.send("e", 1, message);
        EXPECT_TRUE(p.takeLines().empty()) << message;
        EXPECT_EQ(x()->generated, 0) << message;
        EXPECT_EQ(x()->sols, nullptr) << message;
    }
}

TEST_F(EvolvariumObject, FirstSetSolGeneratesThenStores) {
    // The index stands in the middle of the list and module fields come on both sides of it, so
    // the pairs may arrive in any order. Names use "::" here, while the lists sent out use ":".
    p.send("e", 0,
           "SetSol PlayModule::PatternGen[2]::PatLen 17 current 3 PlayModule::Rating 2.5 TempoPanel::Tempo 6 "
           "PlayModule::EnableModule[0] 1");
    // Generation runs before storing: the "current" and release lines come from it, and "solIdx 3"
    // starts the storing. Stored the other way round, the new values would be lost with the old
    // population.
    EXPECT_EQ(steady(p.takeLines()), (std::vector<std::string>{"post setSol", "post current solIdx 3",
                                                               "post Free Sols 0", "post solIdx 3",
                                                               "post solRating 2.500000"}));
    ASSERT_EQ(x()->solsLen, POP_SIZE);
    const t_solution &s3 = x()->sols[3];
    EXPECT_EQ(s3.rating, 2.5);
    EXPECT_EQ(s3.tempo, 6);
    EXPECT_EQ(s3.vars[2].patLen, 17);
    EXPECT_EQ(s3.vars[0].enableModule, 1);
    EXPECT_EQ(s3.vars[1].patLen, 0);  // every module rebuilt from the list
    // The neighbour still has the generated tempo 4, so only the addressed solution was written.
    EXPECT_EQ(x()->sols[2].tempo, 4);

    // generated once: the next SetSol only stores
    p.send("e", 0, "SetSol current 0 TempoPanel::Tempo 3");
    // These lines need no filter because nothing is drawn. A second generation would show as a
    // "Free Sols 10" line, and no rating line comes because the message carries no rating.
    EXPECT_EQ(p.takeLines(), (std::vector<std::string>{"post setSol", "post solIdx 0"}));
    EXPECT_EQ(x()->sols[0].tempo, 3);
}

TEST_F(EvolvariumObject, SetSolPastTheEndGrowsThePopulation) {
    p.send("e", 0, "Generate");
    p.takeLines();
    // Index 12 in a population of 10 needs 13 slots. Slots 10 and 11 are filler, and slot 12 takes
    // the values.
    p.send("e", 0, "SetSol current 12 PlayModule::Rating 1.5 TempoPanel::Tempo 7 PlayModule::PatternGen[0]::PatLen 9");
    EXPECT_EQ(p.takeLines(), (std::vector<std::string>{"post setSol", "post solIdx 12",
                                                       "post solIdx >= x->solsLen (solsLen 10)",
                                                       "post solRating 1.500000"}));
    ASSERT_EQ(x()->solsLen, 13);
    // The added slots have no modules, not even slot 12. Its rating and tempo are stored, but the
    // PatLen for module 0 has no module to go to, so GetSol 12 sends only the two solution fields.
    for (int32_t s = 10; s < 13; s++) {
        EXPECT_EQ(x()->sols[s].varsLen, 0);
        EXPECT_EQ(x()->sols[s].vars, nullptr);
    }
    EXPECT_EQ(x()->sols[12].rating, 1.5);
    EXPECT_EQ(x()->sols[12].tempo, 7);
    EXPECT_EQ(x()->sols[11].tempo, 0);
    EXPECT_EQ(x()->sols[9].varsLen, NUM_MODULES);  // the old solutions moved over
    EXPECT_EQ(getSol("12"), "out e 0 list PlayModule:Rating 1.5 & TempoPanel:Tempo 7 &");
    EXPECT_EQ(getSol("10"), "out e 0 list PlayModule:Rating 0.0 & TempoPanel:Tempo 0 &");

    // release after growth frees the empty slots as well
    p.free("e");
    std::vector<std::string> lines = p.takeLines();
    // One line for the total, one for each of the 13 slots and 12 for each of the ten generated
    // solutions, 134 in all. The last one names a solution because slot 12 has no modules to
    // follow it.
    ASSERT_EQ(lines.size(), 1u + 13u + 10u * NUM_MODULES);
    EXPECT_EQ(lines[0], "post Free Sols 13");
    EXPECT_EQ(lines.back(), "post Free Sols 12");
}

TEST_F(EvolvariumObject, SetSolWithoutAUsableCurrentStoresNothing) {
    p.send("e", 0, "Generate");
    p.takeLines();
    // Solution 0 is the one to watch, since an unusable index read as 0 would store tempo 9 there.
    std::string before = getSol("0");
    // The four cases are "current" with nothing after it, with a float, left out altogether, and
    // with a negative number.
    for (const char *message : {"SetSol TempoPanel::Tempo 9 current", "SetSol TempoPanel::Tempo 9 current 1.0",
                                "SetSol TempoPanel::Tempo 9", "SetSol TempoPanel::Tempo 9 current -2"}) {
        p.send("e", 0, message);
        std::vector<std::string> lines = p.takeLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "post setSol");
        EXPECT_EQ(x()->solsLen, POP_SIZE);
    }
    EXPECT_EQ(getSol("0"), before);
}

TEST_F(EvolvariumObject, SetSolIndexBeyondTheLimitIsRefused) {
    p.send("e", 0, "Generate");
    p.takeLines();
    // An index over the limit must be refused before any growth, or a single message could ask for
    // two billion slots.
    p.send("e", 0, "SetSol current 2000000000 TempoPanel::Tempo 9");
    EXPECT_EQ(p.takeLines(), (std::vector<std::string>{"post setSol", "post solIdx 2000000000",
                                                       "post solIdx 2000000000 out of range (at most 1023)"}));
    EXPECT_EQ(x()->solsLen, POP_SIZE);
    // 1023 is the highest index accepted, and it brings the population to its largest size, 1024.
    p.send("e", 0, "SetSol current 1023 TempoPanel::Tempo 9");
    p.takeLines();
    EXPECT_EQ(x()->solsLen, 1024);
    EXPECT_EQ(x()->sols[1023].tempo, 9);
}

TEST_F(EvolvariumObject, NextGenOnANewInstanceGeneratesOnce) {
    p.send("e", 0, "NextGen");
    std::vector<std::string> lines = steady(p.takeLines());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "post NextGen");
    EXPECT_EQ(lines.back(), "post Done nextGen()");
    EXPECT_EQ(x()->generated, 1);
    EXPECT_EQ(x()->solsLen, POP_SIZE);
    // If NextGen had not marked the object as generated, this SetSol would build a new population
    // and post its release lines too.
    p.send("e", 0, "SetSol current 1");
    EXPECT_EQ(p.takeLines(), (std::vector<std::string>{"post setSol", "post solIdx 1"}));
}

TEST_F(EvolvariumObject, HelpTexts) {
    struct Case {
        bool outlet;
        long index;
        std::string text;
    } cases[] = {
        {true, 0, "assist e out 0 Outlet 0: Output Solution (as a List)"},
        {false, 0, "assist e in 0 Inlet 0: Commands, Next Gen etc."},
        {false, 1, "assist e in 1 Inlet 1: Solution (as a List)"},
    };
    for (const auto &c : cases) {
        p.assist("e", c.outlet, c.index);
        EXPECT_EQ(p.takeLines(), std::vector<std::string>{c.text});
    }
}

TEST_F(EvolvariumObject, ReleaseWithoutPopulationAndAfterGeneration) {
    p.free("e");
    // Releasing an object that never generated still posts the total, with no lines after it.
    EXPECT_EQ(p.takeLines(), std::vector<std::string>{"post Free Sols 0"});
    p.create("f", "Evolvarium");
    p.send("f", 0, "Generate");
    // Drops the lines of creation and generation, so that the comparison below sees the release
    // alone.
    p.takeLines();
    p.free("f");
    EXPECT_EQ(p.takeLines(), releaseLines());
}

// A GetSol list, sent back in the input form with "current", is stored field
// for field: the next GetSol sends the very same list.
TEST_F(EvolvariumObject, GetSolListRoundTripsThroughSetSol) {
    p.send("e", 0, "Generate");
    p.takeLines();
    for (int32_t idx : {0, 5, 9}) {
        // Generated ratings are 0, so each solution gets its own value, 0.5, 5.5 or 9.5, to show
        // that the rating makes the trip as well.
        x()->sols[idx].rating = 0.5 + idx;
        const std::string prefix = "out e 0 list ";
        std::string out = getSol(std::to_string(idx));
        ASSERT_EQ(out.rfind(prefix, 0), 0u);
        host::Atoms atoms = host::parseAtoms(out.substr(prefix.size()));
        host::Atoms in = evo_test::inputForm(static_cast<long>(atoms.size()), atoms.data());
        in.push_back(host::makeSym("current"));
        in.push_back(host::makeLong(idx));
        evo_test::Sol before(0);
        // The copy must be taken before sending, because SetSol rebuilds the modules in place and
        // a later comparison would set the record against itself.
        copySol(&x()->sols[idx], &before.s);
        p.send("e", 0, "SetSol", in);
        std::vector<std::string> lines = steady(p.takeLines());
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "post solIdx " + std::to_string(idx));
        EXPECT_EQ(getSol(std::to_string(idx)), out);
        for (int32_t i = 0; i < NUM_MODULES; i++)
            evo_test::expectSameListedFields(before[i], x()->sols[idx].vars[i], i);
    }
}

TEST_F(EvolvariumObject, OversizedSolutionIsCutAfterItsLastWholeGroup) {
    p.send("e", 0, "Generate");
    p.takeLines();
    std::string message = "SetSol current 0";
    for (int i = 0; i < NUM_MODULES; i++) {
        // Both lengths ask for more than the 4096 that is kept. Twelve rhythms of 4096 values make
        // 49152 atoms, so the list cannot fit in 32767 and has to be cut.
        message += " PlayModule::PatternGen[" + std::to_string(i) + "]::RythmLen 5000";
        message += " PlayModule::PatternGen[" + std::to_string(i) + "]::Duplicates 5000";
    }
    p.send("e", 0, message);
    p.takeLines();
    EXPECT_EQ(x()->sols[0].vars[3].rythmLen, 4096);
    p.send("e", 0, "GetSol 0");
    std::vector<std::string> lines = p.takeLines();
    ASSERT_EQ(lines.size(), 1u);
    host::Atoms atoms = host::parseAtoms(lines[0].substr(std::string("out e 0 list ").size()));
    EXPECT_LE(atoms.size(), 32767u);
    EXPECT_GT(atoms.size(), 32767u - 4097u);  // no group is longer than 4096 values and "&"
    // A closing "&" shows that the cut fell between two groups and not inside one.
    EXPECT_EQ(host::formatAtom(atoms.back()), "&");
}

TEST_F(EvolvariumObject, SameTickCountSameSolutions) {
    p.send("e", 0, "Generate");
    p.takeLines();
    std::string first = getSol("7");
    p.create("f", "Evolvarium");  // reseeds the shared generator from the same ticks
    p.send("f", 0, "Generate");
    p.send("f", 0, "GetSol 7");
    std::vector<std::string> lines = p.takeLines();
    ASSERT_FALSE(lines.empty());
    // substr(5) takes off "out e", so the rest of the first object's line can be compared under
    // the name f. Creation and generation lines come before it, hence the last line.
    EXPECT_EQ(lines.back(), "out f" + first.substr(5));
}

}  // namespace
