// The pattern searches on module records: the search agrees with the
// run-at-a-time loop on drawn and on awkward modules, the record rules
// (direction, bound, run limit, message, fallback), what the searches leave
// in the record, and the bound on the work of a breeding.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "creation.h"
#include "ext.h"
#include "fixtures.h"
#include "patch.h"
#include "plain.h"
#include "plain_record.h"
#include "record_pattern.h"
#include "scales.h"
#include "searches.h"

using evo_test::setDups;

namespace {

constexpr double kStart = pattern::kStartRecord;

class EvolvariumSearches : public ::testing::Test {
protected:
    void SetUp() override {
        buildScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);
        patch.takeLines();
    }
    host::Patch patch;
};

// A module record that owns its buffers.
struct Mod {
    t_modvar m{};
    Mod() = default;
    Mod(const Mod &o) : m(o.m) {
        m.rythm = evo_test::owned(std::vector<int32_t>(o.m.rythm, o.m.rythm + std::max(o.m.rythmLen, 0)));
        m.dupX0 = evo_test::owned(std::vector<double>(o.m.dupX0, o.m.dupX0 + std::max(o.m.duplicates, 0)));
        m.dupTrans = evo_test::owned(std::vector<double>(o.m.dupTrans, o.m.dupTrans + std::max(o.m.duplicates, 0)));
    }
    Mod &operator=(const Mod &) = delete;
    ~Mod() {
        free(m.rythm);
        free(m.dupX0);
        free(m.dupTrans);
    }
};

// A module as random creation draws it, with its multipliers fitted.
Mod drawnModule(uint32_t seed) {
    jit_rand_setseed(seed);
    Mod mod;
    mod.m.enableModule = 1;
    mod.m.triggerType = static_cast<int32_t>(seed % 3);
    mod.m.inputType = 1;
    randomModVar(&mod.m, 0x1FFF, 0, 0);
    mod.m.x0Mult = 1e-5 * (1 + seed % 7);
    return mod;
}

// A small hand-made module: one duplicate, patLen 12.
Mod smallModule() {
    Mod mod;
    t_modvar &m = mod.m;
    m.patLen = 12;
    m.seqLen = 3;
    m.seqStart = 5;
    m.nMult = 1;
    m.x0 = 0.3;
    m.k = 3.7;
    m.kIncrement = 2.0;
    m.kIncMult = 1e-3;
    m.mult = 10.0;
    m.x0Mult = 1e-4;
    setDups(m, {0.0}, {0.0});
    return mod;
}

pattern::SearchRule recordRule(pattern::Field field, bool negative, double bound) {
    pattern::SearchRule rule;
    rule.field = field;
    rule.start = negative ? -kStart : kStart;
    rule.truncateDiffs = false;
    rule.bound = bound;
    rule.runLimit = SEARCH_MAX_RUNS;
    return rule;
}

// The three record rules, each in both directions.
std::vector<pattern::SearchRule> allRules() {
    std::vector<pattern::SearchRule> rules;
    for (bool negative : {false, true}) {
        rules.push_back(recordRule(pattern::Field::X0, negative, 0.5));
        rules.push_back(recordRule(pattern::Field::K, negative, 0.5));
        rules.push_back(recordRule(pattern::Field::KIncrement, negative, 4.0));
    }
    return rules;
}

// Returns how many of the searches ran to the run limit.
int expectFastIsPlain(const t_modvar &m, const std::string &what) {
    int atLimit = 0;
    const pattern::View v = recordView(&m);
    pattern::Workspace ws;
    for (const pattern::SearchRule &rule : allRules()) {
        const pattern::Search fast = pattern::searchDelta(v, rule, ws);
        const pattern::Search plain = pattern::plain::searchDelta(v, rule);
        const std::string label = what + " field " + std::to_string(static_cast<int>(rule.field)) +
                                  (rule.start < 0 ? " down" : " up");
        EXPECT_EQ(fast.runs, plain.runs) << label;
        if (plain.runs == SEARCH_MAX_RUNS) atLimit++;
        EXPECT_EQ(std::bit_cast<uint64_t>(fast.delta), std::bit_cast<uint64_t>(plain.delta))
            << label << ": " << fast.delta << " vs " << plain.delta;
    }
    return atLimit;
}

TEST_F(EvolvariumSearches, FastSearchAgreesWithTheLoopOnDrawnModules) {
    for (uint32_t seed = 1; seed <= 40; seed++) {
        Mod mod = drawnModule(seed);
        if (mod.m.seqLen > mod.m.patLen) mod.m.seqLen = mod.m.patLen;
        expectFastIsPlain(mod.m, "seed " + std::to_string(seed));
    }
}

// Modules on which runs repeat: a field that no longer reaches the samples,
// an increment pinned by its cap or floor, a step that has become infinite,
// orbits stuck at 0, values that are not numbers.
TEST_F(EvolvariumSearches, FastSearchAgreesWithTheLoopWhereRunsRepeat) {
    struct Case {
        const char *what;
        std::function<void(t_modvar &)> change;
    } cases[] = {
        {"one sequence", [](t_modvar &m) { m.seqLen = m.patLen; }},
        {"one sequence, large increment", [](t_modvar &m) { m.seqLen = m.patLen; m.kIncrement = 7.5; }},
        {"capped increment", [](t_modvar &m) { m.kIncrement = 9.0; m.kIncMult = 0.5; }},
        {"orbit stuck at 0", [](t_modvar &m) { m.x0 = 0.0; }},
        {"orbit stuck at 0 from 1", [](t_modvar &m) { m.x0 = 1.0; m.k = 3.95; }},
        {"K of 0", [](t_modvar &m) { m.k = 0.0; m.x0 = 0.7; }},
        {"no sequence (seqLen 0)", [](t_modvar &m) { m.seqLen = 0; }},
        {"negative seqLen", [](t_modvar &m) { m.seqLen = -2; }},
        {"nMult 0", [](t_modvar &m) { m.nMult = 0; }},
        {"negative nMult", [](t_modvar &m) { m.nMult = -1; }},
        {"mult 0", [](t_modvar &m) { m.mult = 0.0; }},
        {"x0 NaN", [](t_modvar &m) { m.x0 = std::nan(""); }},
        {"k infinite", [](t_modvar &m) { m.k = std::numeric_limits<double>::infinity(); }},
        {"kIncrement NaN", [](t_modvar &m) { m.kIncrement = std::nan(""); }},
        {"start outside 0...1", [](t_modvar &m) { m.dupX0[0] = 3.0; m.x0Mult = 1.0; }},
        {"no duplicates", [](t_modvar &m) { setDups(m, {}, {}); }},
        {"three equal duplicates", [](t_modvar &m) { setDups(m, {0, 0, 0}, {0, 2, 4}); }},
        {"patLen 1", [](t_modvar &m) { m.patLen = 1; m.seqLen = 1; }},
    };
    int atLimit = 0;
    for (const Case &c : cases) {
        Mod mod = smallModule();
        c.change(mod.m);
        atLimit += expectFastIsPlain(mod.m, c.what);
    }
    // the runs that are not recomputed were there to be skipped
    EXPECT_GE(atLimit, 5);
}

// With seqLen equal to patLen the pattern does not depend on kIncrement.
TEST_F(EvolvariumSearches, KIncStepOfAOneSequenceModule) {
    Mod mod = smallModule();
    mod.m.seqLen = mod.m.patLen;
    pattern::Workspace ws;
    const pattern::Search up =
        pattern::searchDelta(recordView(&mod.m), recordRule(pattern::Field::KIncrement, false, 4.0), ws);
    EXPECT_EQ(up.runs, 54);
    EXPECT_EQ(fitKIncStep(&mod.m, nullptr), 4.0);
    EXPECT_TRUE(patch.takeLines().empty());

    mod.m.kIncrement = 6.0;
    EXPECT_EQ(fitKIncStep(&mod.m, nullptr), 0.1);
    EXPECT_EQ(patch.takeLines(), std::vector<std::string>{"post K INC INC LIMIT ERROR -inf"});
}

TEST_F(EvolvariumSearches, KStepDirectionAndBound) {
    // a pattern stuck at 0 never moves: the step grows to the bound
    Mod mod = smallModule();
    mod.m.x0 = 0.0;
    EXPECT_EQ(fitKStep(&mod.m, nullptr), 0.5);
    // above 3.9 the search goes down; a sensitive pattern ends it early
    Mod down = smallModule();
    down.m.k = 3.95;
    const double step = fitKStep(&down.m, nullptr);
    EXPECT_LT(step, 0.0);
    EXPECT_GT(step, -0.5);
    EXPECT_TRUE(patch.takeLines().empty());
}

TEST_F(EvolvariumSearches, X0MultSetsOneAndKeepsTheDuplicates) {
    Mod mod = smallModule();
    setDups(mod.m, {0.0, 0.25, -0.1}, {0.0, 3.0, 5.0});
    mod.m.x0Mult = 0.003;
    const double step = fitX0Mult(&mod.m, nullptr);
    EXPECT_EQ(mod.m.x0Mult, 1.0);
    EXPECT_EQ(mod.m.duplicates, 3);
    EXPECT_GT(step, 0.0);
    EXPECT_LE(step, 0.5);
    // x0 at or above 0.5 searches downwards
    mod.m.x0 = 0.75;
    EXPECT_LT(fitX0Mult(&mod.m, nullptr), 0.0);
}

// Only the first duplicate takes part, with its offset and transposition.
TEST_F(EvolvariumSearches, X0MultRunsOnTheFirstDuplicateAlone) {
    Mod two = smallModule();
    setDups(two.m, {0.125, 0.4}, {2.0, 7.0});
    Mod one = smallModule();
    setDups(one.m, {0.125}, {2.0});
    EXPECT_EQ(fitX0Mult(&two.m, nullptr), fitX0Mult(&one.m, nullptr));
    // no duplicates: the first offset and transposition are 0
    Mod none = smallModule();
    setDups(none.m, {}, {});
    Mod zero = smallModule();
    EXPECT_EQ(fitX0Mult(&none.m, nullptr), fitX0Mult(&zero.m, nullptr));
}

TEST_F(EvolvariumSearches, EverySearchClampsSeqLen) {
    const std::function<double(t_modvar *)> searches[] = {
        [](t_modvar *m) { return fitX0Mult(m, nullptr); },
        [](t_modvar *m) { return fitKStep(m, nullptr); },
        [](t_modvar *m) { return fitKIncStep(m, nullptr); },
    };
    for (const auto &search : searches) {
        Mod mod = smallModule();
        mod.m.seqLen = 40;
        search(&mod.m);
        EXPECT_EQ(mod.m.seqLen, 12);
    }
}

// A pattern the record form does not compute (beyond its size bounds)
// gives an empty reference: the first distance is 0 / 0 and ends the search.
TEST_F(EvolvariumSearches, PatternsBeyondTheRecordBoundEndAtOnce) {
    Mod mod = smallModule();
    mod.m.patLen = 40000;
    mod.m.seqLen = 40000;
    EXPECT_EQ(fitKStep(&mod.m, nullptr), 2 * kStart);
    mod.m.patLen = 4000;
    mod.m.seqLen = 1;
    mod.m.seqStart = 2000;  // 4000 sequences of 2000 steps
    mod.m.x0 = 0.9;
    EXPECT_EQ(fitX0Mult(&mod.m, nullptr), -2 * kStart);
    EXPECT_TRUE(patch.takeLines().empty());
}

TEST_F(EvolvariumSearches, TheWorkOfABreedingIsBounded) {
    Mod mod = drawnModule(3);
    t_breedwork work;
    work.limit = 1000;  // less than one reference run
    EXPECT_EQ(fitKStep(&mod.m, &work), 0.001);
    EXPECT_TRUE(work.exceeded);
    EXPECT_EQ(work.used, 0);
    // once exceeded, nothing more is computed
    EXPECT_EQ(fitX0Mult(&mod.m, &work), 0.01);
    EXPECT_EQ(fitKIncStep(&mod.m, &work), 0.1);
    EXPECT_EQ(fitKIncMult(&mod.m, &work), 1.0);
    EXPECT_TRUE(patch.takeLines().empty());

    t_breedwork roomy;
    const double step = fitKStep(&mod.m, &roomy);
    EXPECT_FALSE(roomy.exceeded);
    EXPECT_GT(roomy.used, 0);
    EXPECT_EQ(step, fitKStep(&mod.m, nullptr));
}

TEST_F(EvolvariumSearches, RecordSearchesAreTheLoopAsWritten) {
    for (uint32_t seed = 50; seed < 60; seed++) {
        Mod fast = drawnModule(seed), plain = drawnModule(seed);
        t_breedwork work;
        EXPECT_EQ(fitKIncMult(&fast.m, &work), plain_record::kIncMult(&plain.m)) << seed;
        EXPECT_EQ(fitX0Mult(&fast.m, &work), plain_record::x0Mult(&plain.m)) << seed;
        EXPECT_EQ(fitKStep(&fast.m, &work), plain_record::kStep(&plain.m)) << seed;
        EXPECT_EQ(fitKIncStep(&fast.m, &work), plain_record::kIncStep(&plain.m)) << seed;
        EXPECT_EQ(fast.m.seqLen, plain.m.seqLen);
    }
}

}  // namespace
