// Mutation: the invariants over many seeds and rates (locked modules
// untouched, the fields that never change unchanged, values inside their
// windows), the step marks, the scale mutation, and the cases that only a
// stored list brings.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "breed_fixtures.h"
#include "draws.h"
#include "fixtures.h"
#include "mutation.h"
#include "patch.h"
#include "scales.h"

using breed_test::Population;
using breed_test::sameModule;

namespace {

class EvolvariumMutation : public ::testing::Test {
protected:
    void SetUp() override {
        buildScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);
        patch.takeLines();
    }
    void TearDown() override {
        pop.clear();
        copy.clear();
    }
    // A generated population and a deep copy of it to mutate.
    void prepare(uint32_t seed) {
        pop.clear();
        copy.clear();
        breed_test::generateAllEnabled(pop, seed);
        copy.solsLen = pop.solsLen;
        copy.sols = static_cast<t_solution *>(calloc(static_cast<size_t>(pop.solsLen), sizeof(t_solution)));
        for (int32_t s = 0; s < pop.solsLen; s++) copySol(&pop.sols[s], &copy.sols[s]);
        patch.takeLines();
    }
    std::vector<std::string> marks() {
        std::vector<std::string> out;
        for (const std::string &line : patch.takeLines())
            if (line.rfind("post s", 0) == 0) out.push_back(line.substr(5));
        return out;
    }

    host::Patch patch;
    Population pop, copy;
};

bool in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// What mutation may never change, and the windows every mutated value of a
// generated module stays in.
void expectMutatedWithinWindows(const t_modvar &before, const t_modvar &m) {
    EXPECT_EQ(m.inputType, before.inputType);
    EXPECT_EQ(m.triggerType, before.triggerType);
    EXPECT_EQ(m.enableModule, before.enableModule);
    EXPECT_EQ(m.lockModule, before.lockModule);
    EXPECT_EQ(m.duplicates, before.duplicates);
    EXPECT_EQ(m.rythmLen, before.rythmLen);
    EXPECT_EQ(m.beatLen, before.beatLen);
    EXPECT_EQ(m.threshTime, before.threshTime);
    EXPECT_EQ(m.scaleSplit, before.scaleSplit);
    EXPECT_EQ(m.stepNoSplit, before.stepNoSplit);
    EXPECT_EQ(m.keyboardTrans, before.keyboardTrans);

    EXPECT_TRUE(in(m.retrigger, 0, 1));
    EXPECT_TRUE(in(m.octaveRange, 1, 5));
    EXPECT_TRUE(in(m.chordSize, 1, 7));
    if (m.triggerType == 0 && m.chordSize == 1) { EXPECT_EQ(m.retrigger, 0); }
    EXPECT_TRUE(in(m.noteDuration, 15, 600));
    EXPECT_EQ(m.noteDuration % 15, 0);
    EXPECT_GE(m.patLen, 2);
    EXPECT_TRUE(in(m.seqLen, 1, m.patLen));
    EXPECT_TRUE(in(m.seqStart, 5, 84));
    EXPECT_TRUE(in(m.nMult, 1, 4));
    EXPECT_GE(m.mult, 1.0);
    EXPECT_LT(m.mult, 37.0);
    EXPECT_TRUE(m.enforcedLen > 2 || m.enforcedLen == m.duplicates * m.patLen);
    EXPECT_EQ(m.dupX0[0], before.dupX0[0]);
    for (int32_t i = 0; i < m.duplicates; i++) {
        EXPECT_GE(m.dupX0[i], -0.5);
        EXPECT_LT(m.dupX0[i], 0.5);
        EXPECT_TRUE(m.dupTrans[i] == before.dupTrans[i] || (m.dupTrans[i] >= 1 && m.dupTrans[i] <= 7));
        // a transposition never returns to 0
        if (before.dupTrans[i] != 0) { EXPECT_NE(m.dupTrans[i], 0.0); }
    }
    EXPECT_GE(m.x0, 0.0);
    EXPECT_LT(m.x0, 1.0);
    EXPECT_GE(m.k, 3.0);
    EXPECT_LT(m.k, 4.0);
    EXPECT_GE(m.kIncrement, 0.0);
    EXPECT_LT(m.kIncrement, 10.0);
    EXPECT_NE(m.x0Mult, 0.0);
    EXPECT_GT(m.kIncMult, 0.0);
    for (int32_t j = 0; j < m.rythmLen; j++) {
        EXPECT_GE(m.rythm[j], 0);
        if (m.triggerType == 0) { EXPECT_EQ(m.rythm[j], 1); }
    }
    EXPECT_EQ(m.subScale & ~0x1FFF, 0);
}

TEST_F(EvolvariumMutation, InvariantsHoldOverSeedsAndRates) {
    for (double rate : {0.0, 0.05, 0.5, 1.0}) {
        for (uint32_t seed = 1; seed <= 12; seed++) {
            prepare(seed * 101u);
            t_solution &sol = copy.sols[seed % POP_SIZE];
            t_solution &before = pop.sols[seed % POP_SIZE];
            for (t_solution *s : {&sol, &before}) {
                s->vars[3].lockModule = 1;
                s->vars[8].lockModule = 1;
                s->vars[10].enableModule = 0;
            }
            jit_rand_setseed(seed);
            mutateSol(&sol, rate, nullptr);
            for (int32_t i = 0; i < NUM_MODULES; i++) {
                const t_modvar &m = sol.vars[i];
                if (i == 3 || i == 8) {
                    EXPECT_TRUE(sameModule(m, before.vars[i])) << "locked module " << i;
                    continue;
                }
                if (i == 10) {
                    // disabled: not mutated, but it may follow the common main scale
                    EXPECT_TRUE(sameModule(m, before.vars[i], false)) << "disabled module";
                    continue;
                }
                expectMutatedWithinWindows(before.vars[i], m);
            }
            if (HasFailure()) FAIL() << "rate " << rate << " seed " << seed;
            patch.takeLines();
        }
    }
}

TEST_F(EvolvariumMutation, StepMarksComeInOrder) {
    prepare(7);
    t_modvar &m = copy.sols[0].vars[0];
    m.triggerType = 1;
    mutateVar(&m, 0.0, copy.sols[0].mainScaleIdx, nullptr);
    const std::vector<std::string> always = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s7b", "s8", "s9", "s10"};
    EXPECT_EQ(marks(), always);

    mutateVar(&m, 1.0, copy.sols[0].mainScaleIdx, nullptr);
    std::vector<std::string> all = {"s0a", "s0b"};
    all.insert(all.end(), always.begin(), always.end());
    EXPECT_EQ(marks(), all);
}

TEST_F(EvolvariumMutation, MutateSolPostsEveryModule) {
    prepare(8);
    mutateSol(&copy.sols[1], 0.05, nullptr);
    std::vector<std::string> modules;
    for (const std::string &line : patch.takeLines())
        if (line.rfind("post mutateVar ", 0) == 0) modules.push_back(line.substr(15));
    ASSERT_EQ(modules.size(), static_cast<size_t>(NUM_MODULES));
    for (int32_t i = 0; i < NUM_MODULES; i++) EXPECT_EQ(modules[i], std::to_string(i));
}

// With rate 0 no coin fires: only the floors, the searches and the clamp of
// kIncrement remain, and steps of width 0 leave x0, k and kIncrement put.
TEST_F(EvolvariumMutation, RateZeroChangesOnlyWhatAlwaysRuns) {
    for (uint32_t seed = 1; seed <= 10; seed++) {
        prepare(seed * 37u);
        const t_modvar &before = pop.sols[2].vars[seed % NUM_MODULES];
        t_modvar &m = copy.sols[2].vars[seed % NUM_MODULES];
        mutateVar(&m, 0.0, copy.sols[2].mainScaleIdx, nullptr);
        t_modvar expected = before;
        expected.seqLen = std::min(before.seqLen, before.patLen);
        if (before.enforcedLen <= 2) expected.enforcedLen = before.duplicates * before.patLen;
        expected.x0Mult = m.x0Mult;
        expected.kIncMult = m.kIncMult;
        EXPECT_LE(m.kIncrement, before.kIncrement);
        expected.kIncrement = m.kIncrement;
        EXPECT_TRUE(sameModule(m, expected)) << "seed " << seed;
    }
}

TEST_F(EvolvariumMutation, ZeroWidthStepsAtABound) {
    prepare(9);
    // a stored value outside the window is clamped first; at the open upper
    // bound no step of width 0 lands inside, and after 10,000 draws the
    // value just inside the window is taken
    struct Case {
        double x0, k;
        double x0After, kAfter;
    } cases[] = {
        {1.5, 3.5, std::nextafter(1.0, 0.0), 3.5},
        {-0.25, 3.5, 0.0, 3.5},
        {0.25, 4.5, 0.25, std::nextafter(4.0, 3.0)},
        {0.25, 2.0, 0.25, 3.0},
    };
    for (const Case &c : cases) {
        t_modvar &m = copy.sols[3].vars[0];
        m.x0 = c.x0;
        m.k = c.k;
        m.kIncrement = 0.0;
        mutateVar(&m, 0.0, copy.sols[3].mainScaleIdx, nullptr);
        EXPECT_EQ(m.x0, c.x0After) << c.x0;
        EXPECT_EQ(m.k, c.kAfter) << c.k;
    }
}

// The kIncrement step from 10 or above (only a stored list has such a
// value) is refused with one line, whatever the rate. Steps land below 10,
// so a kIncrement still at 10 or above afterwards was refused.
TEST_F(EvolvariumMutation, KIncrementAtOrAboveTenIsNotStepped) {
    prepare(9);
    int32_t refusals = 0;
    for (double rate : {0.0, 0.5}) {
        for (uint32_t seed = 0; seed < 8; seed++) {
            for (double kIncrement : {10.0, 12.0, 5000.0}) {
                t_modvar &m = copy.sols[3].vars[1];
                m.patLen = 12;
                m.seqLen = 12;  // one sequence: s6 leaves kIncrement alone unless s2 moves seqLen
                m.seqStart = 30;
                m.nMult = 1;
                m.k = 3.9;
                m.kIncrement = kIncrement;
                patch.takeLines();
                jit_rand_setseed(seed);
                mutateVar(&m, rate, copy.sols[3].mainScaleIdx, nullptr);
                if (rate == 0.0) { EXPECT_EQ(m.kIncrement, kIncrement); }
                std::vector<std::string> lines = patch.takeLines();
                char expected[128];
                snprintf(expected, sizeof expected, "post K INC STEP REFUSED: KIncrement %f is at or above 10",
                         m.kIncrement);
                const bool refused = m.kIncrement >= 10.0;
                EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), refused ? 1 : 0) << kIncrement;
                if (refused) { EXPECT_EQ(std::count(lines.begin(), lines.end(), "post K INC ERROR"), 0); }
                refusals += refused;
            }
        }
    }
    EXPECT_GT(refusals, 30);
}

// s6: no whole sequence to grow over, or no seqLen to divide by: kIncrement
// stays. patLen 2 keeps s8 from drawing candidates.
TEST_F(EvolvariumMutation, KIncrementClampWithoutAQuotient) {
    prepare(10);
    struct Case {
        int32_t patLen, seqLen;
        double k;
    } cases[] = {{2, 5, 4.5}, {2, 0, 3.9}, {6, 0, 3.9}, {6, -3, 3.9}};
    for (const Case &c : cases) {
        t_modvar &m = copy.sols[4].vars[1];
        m.patLen = c.patLen;
        m.seqLen = c.seqLen;
        m.k = c.k;
        m.kIncrement = 9.5;
        mutateVar(&m, 0.0, copy.sols[4].mainScaleIdx, nullptr);
        EXPECT_EQ(m.kIncrement, 9.5) << c.patLen << " " << c.seqLen;
    }
}

TEST_F(EvolvariumMutation, StartPointStaysInsideTheEnforcedLength) {
    prepare(11);
    int32_t checked = 0;
    for (int32_t startPoint : {0, 3, -7, 2147483647, -2147483647 - 1}) {
        for (uint32_t seed = 0; seed < 20; seed++) {
            t_modvar &m = copy.sols[5].vars[2];
            m.duplicates = 1;
            m.patLen = 8;
            m.seqLen = 1;
            m.startPoint = startPoint;
            m.triggerType = 1;
            m.retrigger = 1;  // s0a turns it to 0: timing is then enforced three times in four
            jit_rand_setseed(seed);
            mutateVar(&m, 1.0, copy.sols[5].mainScaleIdx, nullptr);
            if (m.enforceTiming != 1) continue;
            const int32_t len = std::min(m.enforcedLen, m.duplicates * m.patLen);
            EXPECT_GE(m.startPoint, 0) << startPoint;
            EXPECT_LT(m.startPoint, len) << startPoint;
            checked++;
        }
    }
    EXPECT_GT(checked, 20);
}

// Rhythms that only a stored list holds: no onset at all, negative entries.
TEST_F(EvolvariumMutation, RhythmsWithoutOnsets) {
    prepare(12);
    const std::vector<std::vector<int32_t>> rhythms = {{0, 0, 0, 0}, {-1, -2, -1}, {0}, {-5, 0, 0, 0, 0, 0, 0}};
    for (const auto &r : rhythms) {
        for (uint32_t seed = 0; seed < 20; seed++) {
            t_modvar &m = copy.sols[6].vars[0];
            evo_test::setRythm(m, r);
            m.chordSize = 3;
            m.triggerType = 2;
            jit_rand_setseed(seed);
            mutateRythm(&m, 1.0);
            // a rest or negative entry stays, or is rewritten to 0 or 1 and may
            // then grow by one and be lengthened by at most floor(log2(len))
            const int32_t most = 2 + std::bit_width(static_cast<uint32_t>(r.size())) - 1;
            for (int32_t j = 0; j < m.rythmLen; j++) EXPECT_TRUE(m.rythm[j] == r[j] || (m.rythm[j] >= 0 && m.rythm[j] <= most));
        }
    }
}

// An onset grows by at most floor(log2(gap + 1)) over a rest of length gap.
TEST_F(EvolvariumMutation, RhythmLengtheningIsBoundedByTheRest) {
    prepare(13);
    for (uint32_t seed = 0; seed < 200; seed++) {
        t_modvar &m = copy.sols[6].vars[1];
        evo_test::setRythm(m, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1});
        m.chordSize = 2;
        jit_rand_setseed(seed);
        mutateRythm(&m, 0.5);
        for (int32_t j = 0; j < m.rythmLen; j++) {
            EXPECT_GE(m.rythm[j], 0);
            EXPECT_LE(m.rythm[j], 1 + 3);  // a lengthened onset: 1 + randInt(floor(log2(13 + 1)) + 1)
        }
    }
}

// c1, c2 and c3 of the scale mutation, on a catalogue entry at a shift.
TEST_F(EvolvariumMutation, ScaleMutation) {
    const int32_t idx = 3;
    const uint32_t e = static_cast<uint32_t>(scaleCatalogue.scaleArr[idx]) & 0x1FFF;
    // a degree of the entry other than its root
    const int32_t degree = std::countr_zero(e & 0xFFEu);
    auto rotated = [](uint32_t mask, int32_t d) { return static_cast<int32_t>(((mask | mask << 12) >> d) & 0x1FFF); };
    for (uint32_t seed = 0; seed < 40; seed++) {
        jit_rand_setseed(seed);
        // c2: the catalogue form at the shift, less up to two of bits 1..11
        int32_t mask = 0x1001, index = idx, shift = degree;
        mutateScale(&mask, &index, &shift, false, true, false);
        const int32_t full = rotated(e, degree);
        EXPECT_EQ(mask & ~full, 0);
        EXPECT_EQ(mask & 0x1001, full & 0x1001);
        EXPECT_LE(std::popcount(static_cast<uint32_t>(full ^ mask)), 2);
        EXPECT_EQ(index, idx);
        EXPECT_EQ(shift, degree);

        // c1 with a valid reference: another degree of the catalogue scale
        mask = rotated(e, degree);
        mutateScale(&mask, &index, &shift, true, false, false);
        EXPECT_TRUE(shift >= 0 && shift <= 11);
        EXPECT_EQ(mask, rotated(e, shift));
        EXPECT_EQ(e >> shift & 1, 1u);

        // c1 without a reference: a rotation of the mask itself
        const int32_t own = 0x1A5B & 0x1FFF;
        mask = own;
        index = -1;
        shift = -1;
        mutateScale(&mask, &index, &shift, true, false, false);
        bool isRotation = false;
        for (int32_t d = 0; d < 12; d++) isRotation = isRotation || mask == rotated(own, d);
        EXPECT_TRUE(isRotation);
        EXPECT_EQ(index, -1);
        EXPECT_EQ(shift, -1);

        // c2 without a reference changes nothing
        const int32_t kept = mask;
        mutateScale(&mask, &index, &shift, false, true, false);
        EXPECT_EQ(mask, kept);

        // c3: a new draw, root and octave set
        mutateScale(&mask, &index, &shift, false, false, true);
        EXPECT_EQ(mask & 0x1001, 0x1001);
        EXPECT_TRUE(index >= 0 && index < scaleCatalogue.scaleArrLen);
    }
}

// A mask with no pitch class besides its root is never rotated: no draw.
TEST_F(EvolvariumMutation, MasksWithoutAPitchClassBesidesTheRootStay) {
    for (int32_t mask0 : {0x1001, 0x0FFF, 0x0001, 0x0000}) {
        jit_rand_setseed(3);
        const uint32_t next = jit_rand();
        jit_rand_setseed(3);
        int32_t mask = mask0, index = -1, shift = -1;
        mutateScale(&mask, &index, &shift, true, false, false);
        EXPECT_EQ(mask, mask0);
        EXPECT_EQ(jit_rand(), next);
    }
}

TEST_F(EvolvariumMutation, CommonMainScaleIsTheMostSharedOne) {
    prepare(14);
    t_solution &sol = copy.sols[0];
    for (int32_t i = 0; i < NUM_MODULES; i++) sol.vars[i].enableModule = 0;
    struct Case {
        std::vector<int32_t> masks;
        int32_t winner;  // module whose scale the solution takes
    } cases[] = {{{0x1AB5, 0x1091, 0x1091}, 1}, {{0x1AB5, 0x1091}, 0}, {{0x1091, 0x1AB5, 0x1AB5, 0x1091}, 0}};
    for (const Case &c : cases) {
        for (size_t i = 0; i < c.masks.size(); i++) {
            sol.vars[i].enableModule = 1;
            sol.vars[i].mainScale = c.masks[i];
            sol.vars[i].mainScaleIdx = 20 + static_cast<int32_t>(i);
            sol.vars[i].mainScaleShift = static_cast<int32_t>(i);
        }
        mutateSol(&sol, 0.0, nullptr);
        EXPECT_EQ(sol.mainScale, c.masks[c.winner]);
        EXPECT_EQ(sol.mainScaleIdx, 20 + c.winner);
        EXPECT_EQ(sol.mainScaleShift, c.winner);
        for (size_t i = 0; i < c.masks.size(); i++) sol.vars[i].enableModule = 0;
    }
}

// An active locked module on the common scale keeps the scale from
// mutating, however high the rate; modules on it still follow it.
TEST_F(EvolvariumMutation, LockedCommonScaleDoesNotMutate) {
    for (uint32_t seed = 0; seed < 10; seed++) {
        prepare(15 + seed);
        t_solution &sol = copy.sols[1];
        sol.vars[2].lockModule = 1;
        const int32_t mask = sol.vars[2].mainScale;
        jit_rand_setseed(seed);
        mutateSol(&sol, 1.0, nullptr);
        EXPECT_EQ(sol.mainScale, mask);
        for (int32_t i = 0; i < NUM_MODULES; i++) EXPECT_EQ(sol.vars[i].mainScale, mask);
    }
}

// The unlocked modules on the common scale, enabled or not, take the new one.
TEST_F(EvolvariumMutation, ModulesFollowTheNewCommonScale) {
    int32_t changed = 0;
    for (uint32_t seed = 0; seed < 20; seed++) {
        prepare(40 + seed);
        t_solution &sol = copy.sols[2];
        sol.vars[5].enableModule = 0;
        sol.vars[6].enableModule = 0;
        sol.vars[6].mainScale = 0x1111;  // not on the common scale
        const int32_t old = sol.mainScale;
        jit_rand_setseed(seed);
        mutateSol(&sol, 1.0, nullptr);
        changed += sol.mainScale != old;
        EXPECT_EQ(sol.vars[5].mainScale, sol.mainScale);
        EXPECT_EQ(sol.vars[5].mainScaleIdx, sol.mainScaleIdx);
        EXPECT_EQ(sol.vars[6].mainScale, 0x1111);
    }
    EXPECT_GT(changed, 0);
}

}  // namespace
