// Random creation: the invariants of every drawn field over many seeds, the
// switches kept from the current solution, and the console lines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "creation.h"
#include "draws.h"
#include "fixtures.h"
#include "list_format.h"
#include "patch.h"
#include "scales.h"

using evo_test::Sol;

namespace {

// The catalogue must be built before a test draws a scale, and the lines posted up to then are
// dropped so that a test reads just its own. sols holds one population at a time: each generate()
// replaces it, and TearDown releases the last.
class EvolvariumCreation : public ::testing::Test {
protected:
    void SetUp() override {
        buildScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);
        patch.takeLines();
    }
    // The null test covers a test that never calls generate(), such as TimingLengths.
    void TearDown() override {
        if (sols) freeSols(&sols, &solsLen);
    }
    // The population already in sols is an input as well as the target: newGen takes the kept
    // switches from it, then releases it. Without a "current" in the message the switches come
    // from solution 0, so a test that edits sols[0] before a second generate() sees its edits
    // handed on.
    void generate(const std::string &message = "") {
        host::Atoms atoms = host::parseAtoms(message);
        newGen(&sols, &solsLen, POP_SIZE, NUM_MODULES, static_cast<long>(atoms.size()), atoms.data());
    }

    host::Patch patch;
    t_solution *sols = nullptr;
    int32_t solsLen = 0;
};

// The mask drops bit 12, which repeats bit 0 an octave higher. Two scales that meet in bit 12
// alone therefore do not count as sharing: 0x1000 against 0x1000 gives false.
bool sharesPitchClass(int32_t a, int32_t b) { return (a & b & 0xFFF) != 0; }

// Every rule of random creation that holds whatever the draws.
void expectValidModule(const t_modvar &m, const t_solution &sol, bool kIncError, bool rythmError) {
    EXPECT_EQ(m.lockModule, 0);
    EXPECT_EQ(m.threshTime, 30);
    EXPECT_EQ(m.scaleSplit, 0);
    EXPECT_EQ(m.stepNoSplit, 0);
    EXPECT_EQ(m.keyboardTrans, 0);
    EXPECT_EQ(m.x0Mult, 0.0);
    EXPECT_EQ(m.mainScale, sol.mainScale);
    EXPECT_EQ(m.mainScaleIdx, sol.mainScaleIdx);
    EXPECT_TRUE(m.beatLen == 1 || m.beatLen == 2 || m.beatLen == 4 || m.beatLen == 8);
    EXPECT_GE(m.chordSize, 1);
    EXPECT_LE(m.chordSize, 7);
    EXPECT_TRUE(m.retrigger == 0 || m.retrigger == 1);
    // One trigger of a single note leaves nothing to retrigger, so the switch must be off for this
    // pair of values.
    if (m.triggerType == 0 && m.chordSize == 1) { EXPECT_EQ(m.retrigger, 0); }
    EXPECT_GE(m.noteDuration, 15);
    EXPECT_LE(m.noteDuration, 600);
    EXPECT_EQ(m.noteDuration % 15, 0);
    EXPECT_GE(m.duplicates, 1);
    EXPECT_LE(m.duplicates, 10);
    EXPECT_GE(m.patLen, 2);
    EXPECT_GE(m.seqLen, 1);
    EXPECT_LE(m.seqLen, m.patLen);
    EXPECT_GE(m.seqStart, 5);
    EXPECT_LE(m.seqStart, 84);
    EXPECT_GE(m.nMult, 1);
    EXPECT_LE(m.nMult, 4);
    EXPECT_GE(m.x0, 0.0);
    EXPECT_LE(m.x0, 1.0);
    EXPECT_GE(m.k, 3.56995);
    EXPECT_LT(m.k, 4.0);
    EXPECT_GE(m.mult, 1.0);
    EXPECT_LT(m.mult, 37.0);
    ASSERT_NE(m.dupX0, nullptr);
    // Entry 0 is the pattern itself, without offset or transposition. The loop below therefore
    // starts at 1, and a module with duplicates 1 has no drawn entries.
    EXPECT_EQ(m.dupX0[0], 0.0);
    EXPECT_EQ(m.dupTrans[0], 0.0);
    for (int32_t i = 1; i < m.duplicates; i++) {
        EXPECT_GE(m.dupX0[i], -0.5);
        EXPECT_LT(m.dupX0[i], 0.5);
        EXPECT_EQ(m.dupTrans[i], std::floor(m.dupTrans[i]));
        EXPECT_GE(m.dupTrans[i], 0.0);
        EXPECT_LE(m.dupTrans[i], 7.0);
    }
    EXPECT_GT(m.kIncMult, 0.0);
    EXPECT_LE(m.kIncMult, 1.0);
    EXPECT_GE(m.kIncrement, 0.0);
    EXPECT_LT(m.kIncrement, 10.0);
    // k has to stay within 4 after its last increment. The division is an integer one: patLen 12
    // with seqLen 5 counts 2 increments. If a K INC ERROR was posted, the bound is not checked.
    if (!kIncError) { EXPECT_LE(m.k + m.kIncrement * m.kIncMult * (m.patLen / m.seqLen), 4.0); }
    // The number of values over all duplicates, for example 3 duplicates of a pattern of 8 give
    // 24. The limits on rhythm, enforced length and start point below rest on it.
    int32_t n = m.duplicates * m.patLen;
    EXPECT_GE(m.rythmLen, 1);
    if (!rythmError) { EXPECT_LE(m.rythmLen, n); }
    int32_t onsets = 0;
    for (int32_t j = 0; j < m.rythmLen; j++) {
        EXPECT_GE(m.rythm[j], 0);
        if (m.triggerType == 0) { EXPECT_EQ(m.rythm[j], 1); }
        // The comparison adds 1 for each positive entry. Rests are zeros, and the check after the
        // loop refuses a rhythm made of rests only.
        onsets += m.rythm[j] > 0;
    }
    EXPECT_GE(onsets, 1);
    if (m.enforceTiming == 1) {
        EXPECT_EQ(m.enforcedLen, timingLen(n));
    } else {
        EXPECT_EQ(m.enforceTiming, 0);
        EXPECT_EQ(m.enforcedLen, n);
    }
    if (m.triggerType == 0 && m.retrigger == 0) { EXPECT_EQ(m.enforceTiming, 0); }
    EXPECT_GE(m.octaveRange, 1);
    EXPECT_LE(m.octaveRange, 5);
    // The start point indexes the part that is really played. With n = 13 and enforced timing the
    // length is 12, so 0 to 11 are valid; without it 12 is valid too.
    int32_t l = m.enforceTiming == 1 && m.enforcedLen < n ? m.enforcedLen : n;
    EXPECT_GE(m.startPoint, 0);
    EXPECT_LT(m.startPoint, l);
    // The shift binds tighter than the mask, so this compares bit 12 with bit 0: the octave is
    // present exactly when the root is.
    EXPECT_EQ(m.subScale >> 12 & 1, m.subScale & 1);
    // Index 0 is the chromatic main scale. There the sub scale must contain root and octave and
    // name a catalogue entry; under another main scale it need only share a pitch class, and a
    // negative index means that no catalogue scale matched.
    if (sol.mainScaleIdx == 0) {
        EXPECT_EQ(m.subScale & 0x1001, 0x1001);
        EXPECT_GE(m.subScaleIdx, 0);
    } else {
        EXPECT_TRUE(sharesPitchClass(m.subScale, sol.mainScale));
        EXPECT_EQ(m.subScale & ~0x1FFF, 0);
        if (m.subScaleIdx >= 0) { EXPECT_EQ(scaleFits(&scaleCatalogue, m.subScale, m.subScaleIdx, m.subScaleShift), 1); }
    }
}

TEST_F(EvolvariumCreation, TimingLengths) {
    struct Case {
        int32_t n, t;
    } cases[] = {{-3, -3}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, 4}, {7, 6}, {12, 8}, {13, 12},
                 {16, 16}, {25, 24}, {24, 16}, {2147483647, 1610612736}};
    // The expected length is the largest power of two p not above n, or 1.5p once n is strictly
    // greater than that: 13 gives 12, but 12 itself gives 8. Values below 1 come back unchanged.
    // The last case, 3 * 2^29, has a p of 2^30 that cannot be doubled in 32 bits.
    for (const auto &c : cases) EXPECT_EQ(timingLen(c.n), c.t) << c.n;
}

TEST_F(EvolvariumCreation, EveryDrawnFieldKeepsItsRangeOverManySeeds) {
    for (uint32_t seed = 1; seed <= 40; seed++) {
        jit_rand_setseed(seed * 7919u);
        generate();
        std::vector<std::string> lines = patch.takeLines();
        // The error lines name no module, so a single one lifts the matching bound for the whole
        // generation. Taking the lines in each round keeps an earlier seed's error from doing so.
        bool kIncError = std::find(lines.begin(), lines.end(), "post K INC ERROR") != lines.end();
        bool rythmError = std::find(lines.begin(), lines.end(), "post RYTHM LENGTH ERROR") != lines.end();
        ASSERT_EQ(solsLen, POP_SIZE);
        for (int32_t s = 0; s < solsLen; s++) {
            const t_solution &sol = sols[s];
            EXPECT_EQ(sol.varsLen, NUM_MODULES);
            EXPECT_EQ(sol.tempo, 4);
            EXPECT_EQ(sol.rating, 0.0);
            EXPECT_EQ(sol.mainScale & 0x1001, 0x1001);
            EXPECT_GE(sol.mainScaleIdx, 0);
            EXPECT_LT(sol.mainScaleIdx, 28);
            for (int32_t i = 0; i < sol.varsLen; i++) {
                const t_modvar &m = sol.vars[i];
                // nothing to keep on the first generation
                EXPECT_EQ(m.enableModule, 0);
                // This holds for the later seeds too: they take their switches from the previous
                // round's solution 0, where all modules are off.
                EXPECT_EQ(m.inputType, 0);
                EXPECT_TRUE(m.triggerType >= 0 && m.triggerType <= 2);
                expectValidModule(m, sol, kIncError, rythmError);
            }
            // Stops at the first bad solution, so the seed to replay is reported once instead of
            // after hundreds of repeated failures.
            if (HasFailure()) FAIL() << "seed " << seed * 7919u << " solution " << s;
        }
    }
}

TEST_F(EvolvariumCreation, KeepsTheCurrentSolutionsSwitches) {
    jit_rand_setseed(11);
    generate();
    // cur points into the population that the first generate() in the loop releases, so all its
    // switches have to be set before the loop.
    t_solution &cur = sols[2];
    for (int32_t i = 0; i < NUM_MODULES; i++) cur.vars[i].enableModule = 0;
    cur.vars[0].enableModule = 1;
    cur.vars[0].inputType = 0;
    cur.vars[0].triggerType = 2;
    cur.vars[1].enableModule = 1;
    cur.vars[1].inputType = 3;
    cur.vars[1].triggerType = 0;
    cur.vars[4].enableModule = 1;
    cur.vars[4].inputType = 0;
    cur.vars[4].triggerType = 1;
    cur.vars[7].inputType = 5;  // disabled: its input type is not kept
    for (uint32_t seed = 0; seed < 20; seed++) {
        jit_rand_setseed(seed);
        // The unknown word in front shows that "current" is searched for in the message and need
        // not come first.
        generate("foo current 2");
        for (int32_t s = 0; s < solsLen; s++) {
            const t_solution &sol = sols[s];
            for (int32_t i = 0; i < NUM_MODULES; i++) {
                const t_modvar &m = sol.vars[i];
                bool on = i == 0 || i == 1 || i == 4;
                EXPECT_EQ(m.enableModule, on ? 1 : 0) << i;
                if (!on) { EXPECT_EQ(m.inputType, 0) << i; }
            }
            // Input type 0 is not kept on an enabled module. Module 0 has no earlier module to
            // listen to and must end with 1, while module 4 may end with 1, 2 or 3; module 1 keeps
            // its stored 3.
            EXPECT_EQ(sol.vars[0].inputType, 1);
            EXPECT_EQ(sol.vars[1].inputType, 3);
            EXPECT_TRUE(sol.vars[4].inputType >= 1 && sol.vars[4].inputType <= 3) << sol.vars[4].inputType;
            EXPECT_EQ(sol.vars[0].triggerType, 2);
            EXPECT_EQ(sol.vars[1].triggerType, 0);
            EXPECT_EQ(sol.vars[4].triggerType, 1);
        }
        // every new solution lends the same switches again
    }
}

TEST_F(EvolvariumCreation, KeptCycleEndsWithForwardRouting) {
    jit_rand_setseed(5);
    generate();
    // Modules 0 and 1 are made to feed each other. Keeping both inputs would carry the loop into
    // every new solution.
    sols[0].vars[0].enableModule = 1;
    sols[0].vars[0].inputType = 2;  // module 1
    sols[0].vars[1].enableModule = 1;
    sols[0].vars[1].inputType = 2;  // module 0
    generate();
    for (int32_t s = 0; s < solsLen; s++) {
        const t_solution &sol = sols[s];
        EXPECT_EQ(inputChainsOk(&sol, sol.varsLen), 1);
        EXPECT_EQ(sol.vars[0].inputType, 1);
        for (int32_t i = 1; i < NUM_MODULES; i++) {
            int32_t t = sol.vars[i].inputType;
            // The values 2 to i + 1 stand for the modules before i, so module 1 may have 2 at
            // most. The modules left disabled are checked as well, and 0 does not pass here.
            EXPECT_TRUE(t == 1 || (t >= 2 && t <= i + 1)) << "module " << i << " input " << t;
        }
    }
}

TEST_F(EvolvariumCreation, ShortCurrentSolutionLendsOnlyItsModules) {
    jit_rand_setseed(9);
    generate();
    // The generated population gives way to a single solution of three modules, fewer than a new
    // solution has. Reading switches past the third would run off its array.
    freeSols(&sols, &solsLen);
    Sol three(3);
    for (int32_t i = 0; i < 3; i++) {
        three[i].enableModule = 1;
        three[i].inputType = 1;
    }
    // The record is zeroed so that copySol does not meet stray pointers or lengths. The next
    // generate() releases it like any other population.
    sols = static_cast<t_solution *>(calloc(1, sizeof(t_solution)));
    solsLen = 1;
    copySol(&three.s, &sols[0]);
    generate();
    for (int32_t s = 0; s < solsLen; s++) {
        for (int32_t i = 0; i < NUM_MODULES; i++) EXPECT_EQ(sols[s].vars[i].enableModule, i < 3 ? 1 : 0) << i;
    }
}

TEST_F(EvolvariumCreation, CurrentOutsideThePopulationTakesSolutionZero) {
    jit_rand_setseed(3);
    generate();
    // Only solution 0 has this switch on when the first message runs, so finding it in solution 9
    // afterwards shows where it came from.
    sols[0].vars[6].enableModule = 1;
    patch.takeLines();
    for (const char *message : {"current 10", "current -1", "current 2147483647"}) {
        generate(message);
        std::vector<std::string> lines = patch.takeLines();
        ASSERT_FALSE(lines.empty());
        // The posted index is the one asked for, not the solution 0 used in its place. Adding 8
        // skips "current " and leaves the number.
        EXPECT_EQ(lines[0], std::string("post current solIdx ") + (message + 8)) << message;
        EXPECT_EQ(sols[0].vars[6].enableModule, 1) << message;
        EXPECT_EQ(sols[9].vars[6].enableModule, 1) << message;
    }
}

TEST_F(EvolvariumCreation, ConsoleLinesInOrder) {
    jit_rand_setseed(21);
    generate("current 0");
    std::vector<std::string> lines = patch.takeLines();
    // no population yet: "current" is still reported, then the release
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "post current solIdx 0");
    EXPECT_EQ(lines[1], "post Free Sols 0");
    // then, per module with a non-chromatic main scale, the sub scale's match
    size_t i = 2;
    int matches = 0;
    while (i < lines.size()) {
        if (lines[i] == "post K INC ERROR" || lines[i] == "post RYTHM LENGTH ERROR") {
            i++;
            continue;
        }
        // Keeps the three reads below inside the vector when the output ends in the middle of a
        // group.
        ASSERT_LE(i + 3, lines.size());
        EXPECT_TRUE(evo_test::isPostedNumber(lines[i], "Scale ")) << lines[i];
        EXPECT_TRUE(evo_test::isPostedNumber(lines[i + 1], "Idx ")) << lines[i + 1];
        EXPECT_TRUE(evo_test::isPostedNumber(lines[i + 2], "Shift ")) << lines[i + 2];
        i += 3;
        matches++;
    }
    int nonChromatic = 0;
    // Each module draws its own sub scale, so a solution with a non-chromatic main scale accounts
    // for one group per module.
    for (int32_t s = 0; s < solsLen; s++) nonChromatic += sols[s].mainScaleIdx != 0 ? NUM_MODULES : 0;
    EXPECT_EQ(matches, nonChromatic);

    // the second generation releases the first one: 1 + 10 + 120 lines
    generate();
    lines = patch.takeLines();
    ASSERT_GE(lines.size(), 131u);
    EXPECT_EQ(lines[0], "post Free Sols 10");
    EXPECT_EQ(lines[1], "post Free Sols 0");
    EXPECT_EQ(lines[2], "post Free Vars 0");
    // Each solution takes 13 lines, its own and one for each of 12 modules. Solution s therefore
    // starts at 1 + 13s: solution 1 at 14, and solution 9 at 118 with its last module at 130.
    EXPECT_EQ(lines[13], "post Free Vars 11");
    EXPECT_EQ(lines[14], "post Free Sols 1");
    EXPECT_EQ(lines[130], "post Free Vars 11");
}

TEST_F(EvolvariumCreation, SameSeedSameSolutions) {
    auto listOf = [&](uint32_t seed) {
        jit_rand_setseed(seed);
        generate();
        t_atomarray *arr = atomarray_new(0, nullptr);
        for (int32_t s = 0; s < solsLen; s++) solToList(&sols[s], arr);
        std::string t = evo_test::text(arr);
        object_free(arr);
        return t;
    };
    std::string a = listOf(1234);
    // The first call starts without a population and this one with one. The lists can agree only
    // because the modules handed on are all disabled.
    EXPECT_EQ(listOf(1234), a);
    EXPECT_NE(listOf(1235), a);
}

TEST_F(EvolvariumCreation, GeneratedSolutionsRoundTripThroughTheInputForm) {
    for (uint32_t seed : {17u, 99u, 4242u}) {
        jit_rand_setseed(seed);
        generate();
        for (int32_t s = 0; s < solsLen; s++) {
            // Multiples of 1/8 are exact in binary and short in decimal, so the rating can be
            // compared for equality after the round trip.
            sols[s].rating = 0.125 * s;
            t_atomarray *arr = atomarray_new(0, nullptr);
            solToList(&sols[s], arr);
            long ac;
            t_atom *av;
            atomarray_getatoms(arr, &ac, &av);
            // av points into arr's own storage, so the input form has to be made before arr is
            // freed.
            host::Atoms in = evo_test::inputForm(ac, av);
            object_free(arr);
            Sol back(NUM_MODULES);
            listToSol(&back.s, static_cast<long>(in.size()), in.data());
            EXPECT_EQ(back.s.rating, sols[s].rating);
            EXPECT_EQ(back.s.tempo, sols[s].tempo);
            for (int32_t i = 0; i < NUM_MODULES; i++) {
                evo_test::expectSameListedFields(sols[s].vars[i], back[i], i);
                // a scale read back refers to a catalogue scale that fits it
                const t_modvar &b = back[i];
                if (b.mainScaleIdx >= 0) { EXPECT_EQ(scaleFits(&scaleCatalogue, b.mainScale, b.mainScaleIdx, b.mainScaleShift), 1); }
            }
        }
        patch.takeLines();
    }
}

TEST_F(EvolvariumCreation, RhythmOfTriggerTypeZeroIsAllOnes) {
    for (uint32_t seed = 0; seed < 200; seed++) {
        jit_rand_setseed(seed);
        for (int32_t trigger : {0, 1, 2}) {
            // drawRythm is called on a bare record; the three fields set below are all it is
            // given. It allocates rythm anew on each call, hence the free at the end of the loop
            // body.
            t_modvar m{};
            m.triggerType = trigger;
            m.chordSize = 1 + static_cast<int32_t>(seed % 7);
            m.rythmLen = 1 + static_cast<int32_t>(seed % 40);
            drawRythm(&m);
            int32_t onsets = 0;
            for (int32_t j = 0; j < m.rythmLen; j++) {
                if (trigger == 0) { ASSERT_EQ(m.rythm[j], 1); }
                ASSERT_GE(m.rythm[j], 0);
                // For a rhythm of 40 the bit width is 6, so the limit checked next is 7.
                onsets += m.rythm[j] > 0;
                // an onset grows by at most log2 of the longest possible rest, plus one
                ASSERT_LE(m.rythm[j], 1 + std::bit_width(static_cast<uint32_t>(m.rythmLen)));
            }
            EXPECT_GE(onsets, 1);
            free(m.rythm);
        }
    }
}

TEST_F(EvolvariumCreation, SubScaleSharesThePitchClassesOfTheMainScale) {
    for (uint32_t seed = 0; seed < 300; seed++) {
        jit_rand_setseed(seed);
        t_modvar m{};
        // Bits 0, 4, 7 and 12: three pitch classes and the octave. The non-zero index below makes
        // the draw follow this scale instead of treating it as chromatic.
        m.mainScale = 0x1091;
        m.mainScaleIdx = 5;
        drawSubScale(&m);
        EXPECT_TRUE(sharesPitchClass(m.subScale, 0x1091));
        EXPECT_EQ(m.subScale >> 12 & 1, m.subScale & 1);
    }
    // Drops the lines of the 300 draws, so the final comparison sees those of the last call alone.
    patch.takeLines();
    // a main scale without pitch classes leaves the sub scale empty instead of looping
    t_modvar m{};
    // mainScale stays 0 from the initialiser while the index is not chromatic, so no draw could
    // ever share a pitch class with it.
    m.mainScaleIdx = 4;
    drawSubScale(&m);
    EXPECT_EQ(m.subScale, 0);
    EXPECT_EQ(patch.takeLines(), (std::vector<std::string>{"post Scale 0", "post Idx -1", "post Shift -1"}));
}

}  // namespace
