// Reading the input form does not depend on where the names stand: groups in
// any order, mixed with other atoms, read the same; of a name given twice,
// the first occurrence counts, wherever it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "list_format.h"
#include "patch.h"
#include "scales.h"

using evo_test::Sol;

namespace {

// Draws random solutions, writes them with solToList, converts them to input names and cuts the
// result into groups that can be moved or doubled. Both tests flatten such groups into a message,
// read it with listToSol into a fresh solution and compare fields, catalogue references and
// console lines with those of a reference message. The generator is seeded per round and the seed
// is traced, so a failing round can be repeated.
typedef std::vector<host::Atoms> Groups;  // each a name and its values

// Bit 12 copies bit 0, as in masks that have been read: 0x091 becomes 0x1091, while 0x090 stays as
// it is.
int32_t randomMask(std::mt19937 &rng) {
    int32_t m = static_cast<int32_t>(rng() & 0xFFF);
    return m | (m & 1) << 12;
}

// A solution of NUM_MODULES modules with every listed field drawn.
void fillRandom(Sol &sol, std::mt19937 &rng) {
    // Gives 0 to n - 1, so the lists drawn below can also be empty and appear as bare names.
    auto small = [&rng](int n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    std::uniform_real_distribution<double> unit(-1.0, 4.0);
    sol.s.rating = unit(rng);
    sol.s.tempo = small(9);
    for (int32_t i = 0; i < NUM_MODULES; i++) {
        t_modvar &m = sol[i];
        for (int32_t *f : {&m.lockModule, &m.beatLen, &m.inputType, &m.threshTime, &m.scaleSplit, &m.stepNoSplit,
                           &m.patLen, &m.seqLen, &m.seqStart, &m.nMult, &m.triggerType, &m.retrigger, &m.noteDuration,
                           &m.chordSize, &m.enforceTiming, &m.enforcedLen, &m.octaveRange, &m.startPoint,
                           &m.keyboardTrans, &m.enableModule})
            *f = small(40);
        for (double *f : {&m.x0, &m.kIncrement, &m.k, &m.mult}) *f = unit(rng);
        std::vector<int32_t> rythm(static_cast<size_t>(small(6)));
        for (auto &r : rythm) r = small(4);
        evo_test::setRythm(m, rythm);
        // trans takes its size from x0, which is initialized first in the same declaration; both
        // must have one value per duplicate.
        std::vector<double> x0(static_cast<size_t>(small(4))), trans(x0.size());
        for (size_t d = 0; d < x0.size(); d++) {
            x0[d] = unit(rng);
            // Whole numbers only, since inputForm converts these values to integers.
            trans[d] = small(8);
        }
        evo_test::setDups(m, x0, trans);
        m.subScale = randomMask(rng);
        m.mainScale = randomMask(rng);
    }
}

// The solution in the input form, one entry per group, without "&".
Groups inputGroups(const t_solution &sol) {
    t_atomarray *arr = atomarray_new(0, nullptr);
    solToList(&sol, arr);
    long ac;
    t_atom *av;
    atomarray_getatoms(arr, &ac, &av);
    host::Atoms in = evo_test::inputForm(ac, av);
    // The array can go now, because the converted atoms are held in a list of their own.
    object_free(arr);
    Groups groups;
    for (const t_atom &a : in) {
        if (atom_gettype(&a) == A_SYM && std::string(atom_getsym(&a)->s_name) == "&") continue;
        // Each name opens a group, and numbers join the latest one. This relies on the list
        // starting with a name: back() on an empty vector would be undefined.
        if (atom_gettype(&a) == A_SYM) groups.emplace_back();
        groups.back().push_back(a);
    }
    return groups;
}

host::Atoms flat(const Groups &groups) {
    host::Atoms out;
    for (const auto &g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

class EvolvariumListOrder : public ::testing::Test {
protected:
    void SetUp() override {
        buildScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);
        patch.takeLines();
    }

    // What a solution of NUM_MODULES modules reads from `atoms`, and the lines posted.
    struct Read {
        // Sol cannot be copied, so a Read is made in place and filled through a reference.
        Sol sol{NUM_MODULES};
        std::vector<std::string> lines;
    };
    void read(Read &r, const host::Atoms &atoms) {
        listToSol(&r.sol.s, static_cast<long>(atoms.size()), atoms.data());
        r.lines = patch.takeLines();
    }
    static void expectSame(Read &a, Read &b) {
        EXPECT_EQ(a.sol.s.rating, b.sol.s.rating);
        EXPECT_EQ(a.sol.s.tempo, b.sol.s.tempo);
        for (int32_t i = 0; i < NUM_MODULES; i++) {
            evo_test::expectSameListedFields(a.sol[i], b.sol[i], i);
            EXPECT_EQ(a.sol[i].rythmLen, b.sol[i].rythmLen);
            // The helper compares just bits 0 to 12; here the whole masks must agree.
            EXPECT_EQ(a.sol[i].subScale, b.sol[i].subScale) << i;
            EXPECT_EQ(a.sol[i].mainScale, b.sol[i].mainScale) << i;
            EXPECT_EQ(a.sol[i].mainScaleIdx, b.sol[i].mainScaleIdx) << i;
            EXPECT_EQ(a.sol[i].mainScaleShift, b.sol[i].mainScaleShift) << i;
            EXPECT_EQ(a.sol[i].subScaleIdx, b.sol[i].subScaleIdx) << i;
            EXPECT_EQ(a.sol[i].subScaleShift, b.sol[i].subScaleShift) << i;
        }
        // The order of the lines counts too, so the posts must not follow the order of the groups
        // in the message.
        EXPECT_EQ(a.lines, b.lines);
    }

    host::Patch patch;
};

TEST_F(EvolvariumListOrder, GroupsInAnyOrderAmongOtherAtomsReadTheSame) {
    // The names here look similar but are not input names: one has single colons, the other lacks
    // the PatternGen part.
    const host::Atoms noise = host::parseAtoms("& PlayModule:PatternGen[0]:K 9.5 current 3 PlayModule::K[0] 7 foo -1 2.5");
    for (uint32_t seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Sol src(NUM_MODULES);
        fillRandom(src, rng);
        Groups groups = inputGroups(src.s);
        Read canonical, shuffled;
        // The reference has to be read before the shuffle, which reorders groups in place.
        read(canonical, flat(groups));
        std::shuffle(groups.begin(), groups.end(), rng);
        // other atoms between the groups
        Groups mixed;
        for (auto &g : groups) {
            mixed.push_back(g);
            // A stray atom lands behind a complete group. Even a number must then change nothing:
            // single values take one atom, runs stop at their length, and a scale has already
            // ended at 24 or, if empty, not started, as these numbers are below 12.
            if (rng() % 4 == 0) mixed.push_back({noise[rng() % noise.size()]});
        }
        read(shuffled, flat(mixed));
        expectSame(canonical, shuffled);
    }
}

TEST_F(EvolvariumListOrder, OfANameGivenTwiceTheFirstCounts) {
    for (uint32_t seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Sol src(NUM_MODULES), other(NUM_MODULES);
        fillRandom(src, rng);
        fillRandom(other, rng);
        Groups groups = inputGroups(src.s), others = inputGroups(other.s);
        // Names are written even for empty lists, so both solutions give the same names in the
        // same order, and others[k] has the name of groups[k].
        ASSERT_EQ(groups.size(), others.size());
        // every third group also given with the other solution's values,
        // once behind the whole list and once in front of it
        Groups twiceBehind = groups, twiceInFront, expectedInFront = groups;
        for (size_t k = 0; k < groups.size(); k += 3) {
            twiceBehind.push_back(others[k]);
            twiceInFront.push_back(others[k]);
            // The reference for the copies in front is the list with those groups replaced in
            // place. A length and its run may now come from different solutions, just as in the
            // doubled message.
            expectedInFront[k] = others[k];
        }
        twiceInFront.insert(twiceInFront.end(), groups.begin(), groups.end());
        Read canonical, behind, inFront, expected;
        read(canonical, flat(groups));
        read(behind, flat(twiceBehind));
        read(inFront, flat(twiceInFront));
        read(expected, flat(expectedInFront));
        // Copies behind the list must have no effect, while copies in front must win over the
        // later originals.
        expectSame(canonical, behind);
        expectSame(expected, inFront);
    }
}

}  // namespace
