// The breeding cycle in a patch: Generate, GetSol, SetSol with a rating,
// NextGen, again; "NextGen" falling back to generation; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "atoms.h"
#include "fixtures.h"
#include "patch_fixture.h"
#include "patch.h"
#include "evolvarium.h"

namespace {

class EvolvariumCycle : public testing_support::BoxTest<t_evolvarium, "Evolvarium", "e"> {
protected:
    void SetUp() override {
        host::Patch::setTicks(2024);
        BoxTest::SetUp();
    }
    void TearDown() override { host::Patch::setTicks(std::nullopt); }

    std::string getSol(int32_t idx) {
        p.send("e", 0, "GetSol " + std::to_string(idx));
        std::vector<std::string> lines = p.takeLines();
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? "" : lines[0];
    }

    // "SetSol" with the list that GetSol sent, in the input form, plus a
    // rating and the index.
    void rate(int32_t idx, const std::string &out, double rating) {
        const std::string prefix = "out e 0 list ";
        host::Atoms atoms = host::parseAtoms(out.substr(prefix.size()));
        host::Atoms in = evo_test::inputForm(static_cast<long>(atoms.size()), atoms.data());
        // the list names the rating first; the input form reads the first one
        in[1] = host::makeFloat(rating);
        in.push_back(host::makeSym("current"));
        in.push_back(host::makeLong(idx));
        p.send("e", 0, "SetSol", in);
        p.takeLines();
    }
};

std::vector<std::string> framing(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const auto &l : lines)
        if (l == "post NextGen" || l == "post Done nextGen()" || l == "post DONE Mutate Sol" || l == "post Generate" ||
            l == "post Done newGen()" || l.find("refused") != std::string::npos)
            out.push_back(l);
    return out;
}

// The rated solution parents every child: child 0 is its unmutated copy
// (rating 0 again), the others are mutations of it.
TEST_F(EvolvariumCycle, RatedSolutionParentsTheNextGeneration) {
    p.send("e", 0, "Generate");
    p.takeLines();
    for (int32_t i = 0; i < NUM_MODULES; i++) x()->sols[4].vars[i].enableModule = 1;
    const std::string chosen = getSol(4);
    rate(4, chosen, 3.0);
    EXPECT_EQ(x()->sols[4].rating, 3.0);

    p.send("e", 0, "NextGen MutationRate 0.5");
    std::vector<std::string> lines = p.takeLines();
    EXPECT_EQ(framing(lines),
              (std::vector<std::string>{"post NextGen", "post DONE Mutate Sol", "post Done nextGen()"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "post Mutate Sol 4"), POP_SIZE);
    ASSERT_EQ(x()->solsLen, POP_SIZE);
    EXPECT_EQ(getSol(0), chosen);
    int32_t differ = 0;
    for (int32_t l = 1; l < POP_SIZE; l++) differ += getSol(l) != chosen;
    EXPECT_GT(differ, 0);

    // every rating is 0 again: the next breeding descends from "current"
    p.send("e", 0, "NextGen current 7");
    lines = p.takeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "post Mutate Sol 7"), POP_SIZE);
}

TEST_F(EvolvariumCycle, NextGenWithoutPopulationGenerates) {
    p.send("e", 0, "NextGen current 3 MutationRate 0.2");
    std::vector<std::string> lines = p.takeLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "post NextGen");
    EXPECT_EQ(lines[1], "post mutRate 0.200000");
    EXPECT_EQ(lines[2], "post current solIdx 3");
    // the generation scans "current" again, then releases the empty population
    EXPECT_EQ(lines[3], "post current solIdx 3");
    EXPECT_EQ(lines[4], "post Free Sols 0");
    EXPECT_EQ(lines.back(), "post Done nextGen()");
    EXPECT_EQ(x()->generated, 1);
    EXPECT_EQ(x()->solsLen, POP_SIZE);
}

TEST_F(EvolvariumCycle, RefusedNextGenKeepsThePopulation) {
    p.send("e", 0, "Generate");
    p.takeLines();
    std::vector<std::string> before;
    for (int32_t s = 0; s < POP_SIZE; s++) before.push_back(getSol(s));
    p.send("e", 0, "NextGen MutationRate 2.0");
    EXPECT_EQ(p.takeLines(), (std::vector<std::string>{
                                 "post NextGen", "post mutRate 2.000000",
                                 "post NextGen refused: MutationRate 2.000000 is outside 0...1 (population unchanged)",
                                 "post Done nextGen()"}));
    for (int32_t s = 0; s < POP_SIZE; s++) EXPECT_EQ(getSol(s), before[s]);
}

// Stored modules whose searches would take far too long: the breeding is
// refused with one line and the population stays as it was. The shapes are
// just inside what one pattern may take (4,194,304 map steps, 32767
// values): many short orbits, one long orbit, or many values and almost no
// map steps.
TEST_F(EvolvariumCycle, HugeStoredPatternsAreRefused) {
    struct Shape {
        int32_t patLen, seqLen, seqStart, nMult;
    } shapes[] = {{4000, 1, 1000, 1}, {4000, 4000, 1, 1048}, {32767, 32767, 1, 0}};
    for (const Shape &shape : shapes) {
        p.send("e", 0, "Generate");
        p.takeLines();
        for (int32_t s = 0; s < POP_SIZE; s++) {
            for (int32_t i = 0; i < NUM_MODULES; i++) {
                t_modvar &m = x()->sols[s].vars[i];
                m.enableModule = 1;
                m.patLen = shape.patLen;
                m.seqLen = shape.seqLen;
                m.seqStart = shape.seqStart;
                m.nMult = shape.nMult;
                m.duplicates = 1;
            }
        }
        std::vector<std::string> before;
        for (int32_t s = 0; s < POP_SIZE; s++) before.push_back(getSol(s));
        p.send("e", 0, "NextGen");
        std::vector<std::string> lines = p.takeLines();
        EXPECT_EQ(framing(lines),
                  (std::vector<std::string>{"post NextGen",
                                            "post NextGen refused: measuring the patterns needs more than 268435456 "
                                            "steps (population unchanged)",
                                            "post Done nextGen()"}));
        for (int32_t s = 0; s < POP_SIZE; s++) EXPECT_EQ(getSol(s), before[s]);
    }
}

}  // namespace
