// Breeding: the message scans, the mating pool, the children, the console
// lines in order, the bounded work and rate, and the fast searches giving
// exactly what the run-at-a-time loop gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "breed_fixtures.h"
#include "fixtures.h"
#include "nextgen.h"
#include "plain_record.h"
#include "patch.h"
#include "scales.h"

using breed_test::Population;
using breed_test::sameSolution;

namespace {

// Tests here compare posted lines exactly, so every test starts with the scale catalogue built and
// the line buffer emptied. takeLines hands over what was posted since the last call, which is why
// it is also called just to discard lines before a measured step.
class EvolvariumNextGen : public ::testing::Test {
protected:
    void SetUp() override {
        buildScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);
        patch.takeLines();
    }
    void TearDown() override { pop.clear(); }

    // nextGen gets the addresses of the array and its length, so after the call the test reads the
    // outcome from p itself, whether it was replaced or kept. The message is parsed into atoms
    // first, as nextGen takes a count and an atom array, not text.
    int32_t breed(Population &p, const std::string &message, t_breedwork *work = nullptr) {
        host::Atoms atoms = host::parseAtoms(message);
        return nextGen(&p.sols, &p.solsLen, POP_SIZE, static_cast<long>(atoms.size()), atoms.data(), work);
    }

    // A deep copy of a population, to compare with later.
    static void copyInto(const Population &from, Population &to) {
        // The target must be empty: its sols pointer is overwritten without a release. calloc
        // gives copySol zeroed slots to fill.
        to.solsLen = from.solsLen;
        to.sols = static_cast<t_solution *>(calloc(static_cast<size_t>(from.solsLen), sizeof(t_solution)));
        for (int32_t s = 0; s < from.solsLen; s++) copySol(&from.sols[s], &to.sols[s]);
    }

    // Empty solutions with these ratings.
    static void rated(Population &p, const std::vector<double> &ratings) {
        // calloc zeroes everything but the rating, so these solutions have varsLen 0 and only suit
        // tests of the pool. The array is replaced without a release, so p must be empty on entry.
        p.solsLen = static_cast<int32_t>(ratings.size());
        p.sols = static_cast<t_solution *>(calloc(ratings.size(), sizeof(t_solution)));
        for (size_t j = 0; j < ratings.size(); j++) p.sols[j].rating = ratings[j];
    }

    host::Patch patch;
    Population pop;
};

// Lines that mutation posts, which depend on the draws.
bool isMutationLine(const std::string &line) {
    static const char *prefixes[] = {"post mutateVar ", "post X0 LIMIT ERROR ", "post K INC LIMIT ERROR ",
                                     "post K INC INC LIMIT ERROR ", "post K INC STEP REFUSED"};
    // This line is compared whole because it ends where it does; the entries in the table carry
    // numbers or text after the prefix and are matched by their start.
    if (line == "post K INC ERROR") return true;
    for (const char *p : prefixes)
        if (line.rfind(p, 0) == 0) return true;
    // Step marks such as "post s0a" or "post s10" have a digit at index 6, which tells them from
    // any other line that starts with "post s". The size test comes first so that index 6 exists,
    // and the cast keeps isdigit defined for negative chars.
    return line.size() > 6 && line.rfind("post s", 0) == 0 && std::isdigit(static_cast<unsigned char>(line[6]));
}

// Keeps the order of the remaining lines, so the result can be compared with a fixed list although
// the number of mutation lines varies with the draws.
std::vector<std::string> withoutMutation(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const auto &l : lines)
        if (!isMutationLine(l)) out.push_back(l);
    return out;
}

// The first line carries the number of solutions, the later ones an index. For 2 solutions of 1
// module the list is Free Sols 2, Free Sols 0, Free Vars 0, Free Sols 1, Free Vars 0.
std::vector<std::string> releaseLines(int solsLen, int modules) {
    std::vector<std::string> out{"post Free Sols " + std::to_string(solsLen)};
    for (int s = 0; s < solsLen; s++) {
        out.push_back("post Free Sols " + std::to_string(s));
        for (int m = 0; m < modules; m++) out.push_back("post Free Vars " + std::to_string(m));
    }
    return out;
}

TEST_F(EvolvariumNextGen, MutationRateFromTheMessage) {
    // The last valid pair wins, but each valid pair posts its own line. A whole number such as 1,
    // or a name with no value after it, leaves the default 0.05 and posts nothing, so other tests
    // write 1.0 when they want that rate. Unknown words are skipped.
    struct Case {
        const char *message;
        double rate;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 0.05, {}},
        {"MutationRate 0.2 MutationRate 0.1", 0.1, {"post mutRate 0.200000", "post mutRate 0.100000"}},
        {"MutationRate 1", 0.05, {}},
        {"MutationRate", 0.05, {}},
        {"current 2 MutationRate 0.75 foo", 0.75, {"post mutRate 0.750000"}},
    };
    for (const Case &c : cases) {
        host::Atoms atoms = host::parseAtoms(c.message);
        EXPECT_EQ(readMutRate(static_cast<long>(atoms.size()), atoms.data()), c.rate) << c.message;
        EXPECT_EQ(patch.takeLines(), c.lines) << c.message;
    }
}

TEST_F(EvolvariumNextGen, MatingPoolByRating) {
    const double inf = std::numeric_limits<double>::infinity();
    // A solution owns the stretch between the running sum before and after its rating. For {0, 3,
    // 0, 1} the sums are 0, 3, 3, 4: draws below 3 give solution 1, the rest solution 3, and a
    // rating of 0 owns nothing. For {2, -1, 1} the sums are 2, 1, 2, so every draw below the total
    // 2 already falls to solution 0. Without a total above 0 the current index is taken, or 0 if
    // it is out of range.
    struct Case {
        std::vector<double> ratings;
        int32_t current;
        std::vector<int32_t> allowed;  // every entry is one of these
    } cases[] = {
        {{0, 3, 0, 1}, 0, {1, 3}},
        {{2, -1, 1}, 0, {0}},  // the first interval is [0, 1)
        {{0, 0, 0, 0, 0}, 4, {4}},
        {{0, 0, 0}, 12, {0}},  // nothing rated and no such solution: 0
        {{0, 0, 0}, -1, {0}},
        {{1, -1, 0}, 2, {2}},  // no sum above 0
        {{std::nan(""), 1, 1}, 1, {1}},  // not a number: no sum above 0
        {{1, -inf, 1}, 2, {2}},           // -inf: no sum above 0
        {{inf, std::nan(""), 1}, 2, {2}},
        {{0, inf}, 0, {1}},               // +inf is the largest rating there is
        {{0, 1e308, 0, 1e308}, 0, {1, 3}},  // a sum beyond the doubles still shares
        {{-1e308, 1e308, 1e308}, 0, {2}},  // the negative rating moves the later intervals down
    };
    for (const Case &c : cases) {
        Population p;
        rated(p, c.ratings);
        jit_rand_setseed(77);
        // The pool is a heap array of 2 * POP_SIZE indices that the caller must free.
        int32_t *pool = buildMatPool(p.sols, p.solsLen, POP_SIZE, c.current);
        for (int32_t i = 0; i < 2 * POP_SIZE; i++)
            EXPECT_TRUE(std::find(c.allowed.begin(), c.allowed.end(), pool[i]) != c.allowed.end())
                << "case " << &c - cases << " entry " << i << ": " << pool[i];
        free(pool);
        freeSols(&p.sols, &p.solsLen);
    }
    patch.takeLines();
}

// Draws follow the shares of the ratings, also where their sum passes the
// doubles; +inf ratings share equally among themselves and leave nothing
// to finite ones.
TEST_F(EvolvariumNextGen, RouletteFollowsTheShares) {
    const double inf = std::numeric_limits<double>::infinity();
    const double max = std::numeric_limits<double>::max();
    // In the second and third case the plain sum of the ratings is infinite as a double, 1e308 +
    // 1.5e308 for example, and dividing by it would lose the shares. The expected ratios still
    // follow from the ratings themselves: max to max / 3 is 3.
    struct Case {
        std::vector<double> ratings;
        int32_t first, second;  // the two solutions drawn
        double ratio;           // draws of first over draws of second
    } cases[] = {
        {{0, 3, 0, 1}, 1, 3, 3.0},
        {{0, 1e308, 0, 1.5e308}, 1, 3, 1 / 1.5},
        {{max, 0, max / 3}, 0, 2, 3.0},
        {{inf, 5, inf}, 0, 2, 1.0},
    };
    for (const Case &c : cases) {
        Population p;
        rated(p, c.ratings);
        std::map<int32_t, int32_t> counts;
        // Seeded once, before the rounds, so that each round continues the random sequence.
        // Seeding inside the loop would count the same pool 200 times.
        jit_rand_setseed(5);
        for (int round = 0; round < 200; round++) {
            int32_t *pool = buildMatPool(p.sols, p.solsLen, POP_SIZE, 0);
            for (int32_t i = 0; i < 2 * POP_SIZE; i++) counts[pool[i]]++;
            free(pool);
        }
        // 4000 is 200 rounds of 20 entries, so the check also proves that no other solution was
        // ever drawn. It depends on POP_SIZE being 10.
        EXPECT_EQ(counts[c.first] + counts[c.second], 4000) << "case " << &c - cases;
        // The tolerance is relative, 0.4 / 3 or about 13 percent of the ratio. A ratio of 3
        // expects about 3000 to 1000 draws and accepts 2.6 to 3.4.
        EXPECT_NEAR(static_cast<double>(counts[c.first]) / counts[c.second], c.ratio, c.ratio * 0.4 / 3)
            << "case " << &c - cases;
        freeSols(&p.sols, &p.solsLen);
    }
    patch.takeLines();
}

TEST_F(EvolvariumNextGen, NothingToBreedFrom) {
    // The message is scanned before the empty population ends the call, so both scan lines are
    // still expected.
    EXPECT_EQ(breed(pop, "MutationRate 0.3 current 2"), NEXTGEN_EMPTY);
    EXPECT_EQ(patch.takeLines(), (std::vector<std::string>{"post mutRate 0.300000", "post current solIdx 2"}));
    EXPECT_EQ(pop.sols, nullptr);
}

// The lines of a breeding, in order: the scans, the pool, the old ratings,
// each child with its parent, the release of the old population, the end.
TEST_F(EvolvariumNextGen, LinesOfABreeding) {
    breed_test::generateAllEnabled(pop, 3);
    patch.takeLines();
    // The message names current first, yet the rate line is expected first: the two scans run one
    // after the other, each over the whole message.
    EXPECT_EQ(breed(pop, "current 4 MutationRate 0.5"), NEXTGEN_BRED);
    std::vector<std::string> expected{"post mutRate 0.500000", "post current solIdx 4"};
    // No solution is rated, so all pool entries fall back to the current solution 4, and the same
    // index is the parent in every "Mutate Sol" line below.
    for (int i = 0; i < 2 * POP_SIZE; i++) expected.push_back("post i 4");
    for (int j = 0; j < POP_SIZE; j++) expected.push_back("post i 0.000000");
    for (int l = 0; l < POP_SIZE; l++) {
        expected.push_back("post Mutate Sol 4");
        expected.push_back("post i " + std::to_string(l));
    }
    // The release follows all children because they are copied from the old population, which has
    // to live until the last one is made.
    std::vector<std::string> release = releaseLines(POP_SIZE, NUM_MODULES);
    expected.insert(expected.end(), release.begin(), release.end());
    expected.push_back("post DONE Mutate Sol");
    std::vector<std::string> lines = patch.takeLines();
    EXPECT_EQ(withoutMutation(lines), expected);
    // children 1..9 each post their twelve modules; child 0 is not mutated
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("post mutateVar ", 0) == 0; }),
              9 * NUM_MODULES);
}

TEST_F(EvolvariumNextGen, ChildrenDescendFromTheirParents) {
    breed_test::generateAllEnabled(pop, 4);
    Population before;
    // The copy has to be taken before breeding, which releases the old solutions.
    copyInto(pop, before);
    pop.sols[6].rating = 2.5;  // the only rated solution parents every child
    // Solution 6 of the copy is shaped into the child expected from it: rating 0, as children
    // start unrated, tempo 16 from 10 + 6, and the same locks.
    before.sols[6].rating = 0;
    // A different tempo per solution makes the parent recognisable in each child.
    for (int32_t s = 0; s < POP_SIZE; s++) pop.sols[s].tempo = 10 + s;
    before.sols[6].tempo = 16;
    // Locks modules 0, 3, 6 and 9. They must reach every child unchanged, while the unlocked ones
    // may mutate at the default rate.
    for (int32_t i = 0; i < NUM_MODULES; i += 3) {
        pop.sols[6].vars[i].lockModule = 1;
        before.sols[6].vars[i].lockModule = 1;
    }
    EXPECT_EQ(breed(pop, ""), NEXTGEN_BRED);
    ASSERT_EQ(pop.solsLen, POP_SIZE);
    // Child 0 is an unmutated copy of its parent, so the whole solution can be compared; for the
    // later children only the locked modules can.
    EXPECT_TRUE(sameSolution(pop.sols[0], before.sols[6]));
    for (int32_t l = 0; l < POP_SIZE; l++) {
        EXPECT_EQ(pop.sols[l].rating, 0.0);
        EXPECT_EQ(pop.sols[l].tempo, 16);
        for (int32_t i = 0; i < NUM_MODULES; i += 3)
            EXPECT_TRUE(breed_test::sameModule(pop.sols[l].vars[i], before.sols[6].vars[i])) << l << " " << i;
    }
    patch.takeLines();
    before.clear();
    patch.takeLines();
}

// A grown population (empty slots from "SetSol") breeds back to POP_SIZE.
TEST_F(EvolvariumNextGen, GrownPopulationBreedsBackToItsSize) {
    breed_test::generateAllEnabled(pop, 5);
    t_solution *grown = static_cast<t_solution *>(calloc(13, sizeof(t_solution)));
    // Copies the structs with their pointers, so the modules now belong to the grown array. That
    // is why the old array goes with a plain free: freeSols would release the modules too. The
    // slots past the old length stay zeroed by calloc.
    std::copy(pop.sols, pop.sols + pop.solsLen, grown);
    free(pop.sols);
    pop.sols = grown;
    pop.solsLen = 13;
    pop.sols[12].rating = 1.0;  // an empty solution parents empty children
    EXPECT_EQ(breed(pop, ""), NEXTGEN_BRED);
    ASSERT_EQ(pop.solsLen, POP_SIZE);
    for (int32_t l = 0; l < POP_SIZE; l++) EXPECT_EQ(pop.sols[l].varsLen, 0);
    std::vector<std::string> lines = patch.takeLines();
    // The release line names the old length 13, not POP_SIZE, so the added slots are released as
    // well.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "post Free Sols 13"), 1);
}

TEST_F(EvolvariumNextGen, RateOutsideZeroToOneIsRefused) {
    breed_test::generateAllEnabled(pop, 6);
    Population before;
    copyInto(pop, before);
    patch.takeLines();
    for (const char *rate : {"1.5", "-0.25", "1e300"}) {
        EXPECT_EQ(breed(pop, std::string("MutationRate ") + rate), NEXTGEN_REFUSED);
        std::vector<std::string> lines = patch.takeLines();
        // One line from the rate scan and one refusal: the call ends before any pool line is
        // posted.
        ASSERT_EQ(lines.size(), 2u);
        char refused[512];
        // %f writes 1e300 with 301 digits before the point, so the text passes 300 characters and
        // a small buffer would cut it.
        snprintf(refused, sizeof refused, "post NextGen refused: MutationRate %f is outside 0...1 (population unchanged)",
                 std::stod(rate));
        EXPECT_EQ(lines[1], refused);
    }
    // Comparisons with NaN are false, so a check written as below 0 or above 1 would let it
    // through. The atom is built by hand instead of being parsed from text.
    host::Atoms nan{host::makeSym("MutationRate"), host::makeFloat(std::nan(""))};
    EXPECT_EQ(nextGen(&pop.sols, &pop.solsLen, POP_SIZE, 2, nan.data()), NEXTGEN_REFUSED);
    // Checked once after all four refusals, so a change made by any of them would show.
    for (int32_t s = 0; s < POP_SIZE; s++) EXPECT_TRUE(sameSolution(pop.sols[s], before.sols[s]));
    patch.takeLines();
    before.clear();
    patch.takeLines();
}

// Breeding that would pass its map-step budget stops, keeps the population
// and says so in one line.
TEST_F(EvolvariumNextGen, WorkBeyondTheBudgetIsRefused) {
    breed_test::generateAllEnabled(pop, 7);
    Population before;
    copyInto(pop, before);
    patch.takeLines();
    t_breedwork work;
    // Lowered so that breeding runs out of steps partway. The number is also part of the refusal
    // line expected below, so the two must change together.
    work.limit = 200000;
    EXPECT_EQ(breed(pop, "MutationRate 0.5", &work), NEXTGEN_REFUSED);
    std::vector<std::string> lines = patch.takeLines();
    EXPECT_EQ(lines.back(),
              "post NextGen refused: measuring the patterns needs more than 200000 steps (population unchanged)");
    // Many searches share one budget, but its end may be reported only once.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("refused") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "post DONE Mutate Sol"), 0);
    ASSERT_EQ(pop.solsLen, POP_SIZE);
    for (int32_t s = 0; s < POP_SIZE; s++) EXPECT_TRUE(sameSolution(pop.sols[s], before.sols[s]));
    before.clear();
    patch.takeLines();
}

// The default budget is far above what a generated population needs.
TEST_F(EvolvariumNextGen, GeneratedPopulationsStayWellInsideTheBudget) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
        breed_test::generateAllEnabled(pop, seed * 1009u);
        // A fresh counter for each seed, so that used measures a single breeding.
        t_breedwork work;
        EXPECT_EQ(breed(pop, "MutationRate 0.5", &work), NEXTGEN_BRED);
        EXPECT_LT(work.used, BREED_MAX_WORK / 4) << seed;
        patch.takeLines();
        pop.clear();
        patch.takeLines();
    }
}

// The searches skip and interleave runs; nothing of it may show: on every
// module that breeding leaves, each search gives what the run-at-a-time
// loop gives, console lines included.
TEST_F(EvolvariumNextGen, BredModulesSearchAsTheRunAtATimeLoop) {
    for (double rate : {0.05, 0.5}) {
        for (uint32_t seed = 1; seed <= 4; seed++) {
            breed_test::generateAllEnabled(pop, seed);
            // Spreads ratings 0 to 3 over the solutions, so that children come from several
            // parents. With seed 1 they begin 1, 0, 3, 2 and then repeat.
            for (int32_t s = 0; s < POP_SIZE; s++) pop.sols[s].rating = (s * 7 + seed) % 4;
            jit_rand_setseed(seed + 100);
            ASSERT_EQ(breed(pop, "MutationRate " + std::to_string(rate)), NEXTGEN_BRED);
            patch.takeLines();
            // Starts at 1 because child 0 is a plain copy that mutation has not touched.
            for (int32_t s = 1; s < pop.solsLen; s++) {
                // The searches write their results into the module, so each side needs its own
                // copy; the modules are compared again after the four searches.
                t_solution fast{}, plain{};
                copySol(&pop.sols[s], &fast);
                copySol(&pop.sols[s], &plain);
                for (int32_t i = 0; i < fast.varsLen; i++) {
                    const std::string where = "rate " + std::to_string(rate) + " seed " + std::to_string(seed) +
                                              " solution " + std::to_string(s) + " module " + std::to_string(i);
                    t_modvar *f = &fast.vars[i], *q = &plain.vars[i];
                    t_breedwork work;
                    // Initialisers in braces run from left to right, so the four searches run in
                    // this order. Each works on the module as the one before left it, and the
                    // plain list below must keep the same order for values and lines to match.
                    const double found[] = {fitKIncMult(f, &work), fitX0Mult(f, &work), fitKStep(f, &work),
                                            fitKIncStep(f, &work)};
                    // Taken before the plain searches run, or the lines of both sides would mix.
                    const std::vector<std::string> fastLines = patch.takeLines();
                    const double expected[] = {plain_record::kIncMult(q), plain_record::x0Mult(q),
                                               plain_record::kStep(q), plain_record::kIncStep(q)};
                    EXPECT_EQ(fastLines, patch.takeLines()) << where;
                    for (int n = 0; n < 4; n++) EXPECT_TRUE(breed_test::same(found[n], expected[n])) << where << " search " << n;
                    EXPECT_TRUE(breed_test::sameModule(*f, *q)) << where;
                }
                freeSol(&fast);
                freeSol(&plain);
            }
            pop.clear();
            patch.takeLines();
        }
    }
}

// Values that only a stored list brings, in every field that breeding
// reads: each breeding ends, bred or refused, within its work budget.
TEST_F(EvolvariumNextGen, StoredExtremesBreedOrAreRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<int32_t> ints = {0, -1, 1, 2, 3, 7, 13, 4096, 100000, 2147483647, -2147483647 - 1};
    const std::vector<double> reals = {0.0, -0.0, 1.0, 0.5, 3.99, 4.0, 4.5, 10.0, 12.0, -5.0, 1e-300,
                                       1e300, -1e300, inf, -inf, std::nan("")};
    const std::vector<int32_t> lengths = {0, 1, 5, 4096};
    // A fixed seed makes the extremes repeatable. All values come from this one generator, so
    // adding, removing or moving a draw changes every value after it.
    std::mt19937 dice(2718);
    // About a third of the draws are ordinary values, 0 to 39 here and 0 to 3.996 for reals; the
    // others come from the lists of extremes. The mix puts usable fields next to impossible ones
    // in the same module.
    auto anyInt = [&] { return dice() % 3 == 0 ? static_cast<int32_t>(dice() % 40) : ints[dice() % ints.size()]; };
    auto anyReal = [&] { return dice() % 3 == 0 ? (dice() % 1000) / 250.0 : reals[dice() % reals.size()]; };
    for (int round = 0; round < 6; round++) {
        breed_test::generateAllEnabled(pop, 500 + round);
        for (int32_t s = 0; s < POP_SIZE; s++) {
            // Odd rounds try extreme ratings in the pool; even rounds leave all at 0, so that the
            // current solution parents every child.
            pop.sols[s].rating = round % 2 ? anyReal() : 0.0;
            for (int32_t i = 0; i < NUM_MODULES; i++) {
                t_modvar &m = pop.sols[s].vars[i];
                if (dice() % 4 == 0) continue;  // some modules stay as generated
                m.patLen = anyInt();
                m.seqLen = anyInt();
                m.seqStart = anyInt();
                m.nMult = anyInt();
                m.x0 = anyReal();
                m.k = anyReal();
                m.kIncrement = anyReal();
                m.mult = anyReal();
                m.chordSize = anyInt();
                m.octaveRange = anyInt();
                m.noteDuration = anyInt();
                m.startPoint = anyInt();
                m.enforcedLen = anyInt();
                m.enforceTiming = dice() % 2;
                m.triggerType = static_cast<int32_t>(dice() % 4);
                m.subScaleIdx = anyInt();
                m.subScaleShift = anyInt();
                m.subScale = anyInt();
                // Array lengths have their own list, at most 4096, because these arrays are really
                // allocated. Fields such as patLen have no array behind them here and may take
                // 2147483647.
                const int32_t dups = lengths[dice() % lengths.size()];
                std::vector<double> x0s(static_cast<size_t>(dups)), trans(static_cast<size_t>(dups));
                for (auto &v : x0s) v = anyReal();
                for (auto &v : trans) v = anyReal();
                evo_test::setDups(m, x0s, trans);
                std::vector<int32_t> r(static_cast<size_t>(lengths[dice() % lengths.size()]));
                for (auto &v : r) v = anyInt();
                evo_test::setRythm(m, r);
            }
        }
        patch.takeLines();
        // The three messages run on the same population in turn: a bred result is the input of the
        // next, while a refusal leaves the extremes in place for it.
        for (const char *message : {"MutationRate 0.0", "MutationRate 1.0", "MutationRate 0.05 current 3"}) {
            t_breedwork work;
            const int32_t result = breed(pop, message, &work);
            EXPECT_TRUE(result == NEXTGEN_BRED || result == NEXTGEN_REFUSED) << message;
            EXPECT_LE(work.used, work.limit);
            // All three rates lie within 0 to 1, so the budget is the only expected reason for a
            // refusal, and the flag must agree with the result both ways.
            EXPECT_EQ(result == NEXTGEN_REFUSED, work.exceeded);
            EXPECT_EQ(pop.solsLen, POP_SIZE);
            patch.takeLines();
        }
        pop.clear();
        patch.takeLines();
    }
}

}  // namespace
