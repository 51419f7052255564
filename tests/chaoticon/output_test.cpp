// The list the object sends: the pattern of its parameters with freshly
// fitted multipliers, to the last bit.
#include "fixtures.h"
#include "patch_fixture.h"
#include "plain.h"

namespace {

using OutputTest = ChaoticonPatch;

// The instance's parameters as the plain computation takes them.
Params paramsOf(const t_chaoticon *c) {
    Params q;
    q.patLen = c->patLen;
    q.seqStart = c->seqStart;
    q.seqLen = c->seqLen;
    q.nMult = c->nMult;
    q.k = c->k;
    q.x0 = c->x0;
    q.kIncrement = c->kIncrement;
    q.kIncMult = c->kIncMult;
    q.mult = c->mult;
    q.x0Mult = c->x0Mult;
    q.dupX0.clear();
    q.dupTrans.clear();
    for (int32_t i = 0; i < c->dupX0Len; ++i) q.dupX0.push_back(atom_getfloat(&c->dupX0[i]));
    for (int32_t i = 0; i < c->dupTransLen; ++i) q.dupTrans.push_back(atom_getfloat(&c->dupTrans[i]));
    return q;
}

void expectPatternOf(const t_chaoticon *c, const std::vector<double> &out) {
    std::vector<double> expected;
    pattern::plain::genPattern(paramsOf(c).view(), expected);
    ASSERT_EQ(out.size(), expected.size());
    for (size_t j = 0; j < out.size(); ++j) EXPECT_EQ(out[j], expected[j]) << "value " << j;
}

TEST_F(OutputTest, DefaultsWithOneDuplicate) {
    send(7, "0.0");
    std::vector<double> out = sent(8, "0");
    EXPECT_EQ(x()->kIncMult, 1.125899906842624);
    EXPECT_EQ(x()->x0Mult, 3.4359738368e-05);
    ASSERT_EQ(out.size(), 32u);
    expectPatternOf(x(), out);
}

TEST_F(OutputTest, FittedMultipliers) {
    struct Case {
        long inlet;
        const char *message;
        double kIncMult, x0Mult;
    } cases[] = {
        {5, "0.7", 1.125899906842624, -0.000549755813888},
        {1, "30", 4.294967296e-06, 0.0},  // x0Mult: whatever the search finds, checked below
    };
    for (const Case &c : cases) {
        p.create("d", "Chaoticon");
        p.send("d", 7, "float 0.0");
        p.send("d", 8, "int 0");
        p.send("d", c.inlet, std::string(c.inlet == 5 ? "float " : "int ") + c.message);
        p.takeLines();
        const t_chaoticon *d = static_cast<const t_chaoticon *>(p.instance("d"));
        EXPECT_EQ(d->kIncMult, c.kIncMult) << c.message;
        if (c.x0Mult != 0.0) {
            EXPECT_EQ(d->x0Mult, c.x0Mult) << c.message;
        }
        // the x0 fit ran with the new kIncMult on the instance's other fields
        Params q = paramsOf(d);
        EXPECT_EQ(d->x0Mult, pattern::plain::searchDelta(q.view(), pattern::x0RuleInstance(q.view())).delta);
        p.free("d");
    }
}

TEST_F(OutputTest, TwoDuplicatesSpanTheirOwnRanges) {
    send(7, "list 0.0 0.5");
    std::vector<double> out = sent(8, "list 0 12");
    ASSERT_EQ(out.size(), 64u);
    for (int d = 0; d < 2; ++d) {
        double lo = 1e9, hi = -1e9;
        for (int j = 0; j < 32; ++j) {
            lo = std::min(lo, out[d * 32 + j]);
            hi = std::max(hi, out[d * 32 + j]);
        }
        EXPECT_NEAR(lo, 12.0 * d, 1e-6);
        EXPECT_NEAR(hi, 12.0 * d + 10.0, 1e-6);
    }
    expectPatternOf(x(), out);
}

TEST_F(OutputTest, EveryParameterChangeSendsThePatternOfTheNewState) {
    send(7, "list 0.0 1.0 -2.0");
    send(8, "list 0 5 7");
    const char *steps[][2] = {{"0", "20"}, {"2", "3"}, {"1", "12"}, {"3", "2"}, {"4", "3.9"},
                              {"5", "0.2"}, {"6", "0.01"}, {"9", "24.0"}, {"7", "list 3 2 1"}};
    for (auto &s : steps) {
        std::vector<double> out = sent(std::atol(s[0]), s[1]);
        expectPatternOf(x(), out);
    }
}

TEST_F(OutputTest, SoundAnswersForOpenCases) {
    send(7, "0.0");
    send(8, "2");
    // seqLen 0: no sequences, every value half of mult plus the transposition
    std::vector<double> out = sent(2, "0");
    ASSERT_EQ(out.size(), 32u);
    for (double v : out) EXPECT_NEAR(v, 5.0 + 2.0, 1e-12);
    // patLen 0 (and below): an empty list
    EXPECT_EQ(sent(0, "0").size(), 0u);
    EXPECT_EQ(sent(0, "-5").size(), 0u);
    // one value: its samples are all equal, so it is 0 plus the transposition
    send(0, "1");
    out = sent(2, "16");  // clamped to 1 at once
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], 2.0);
}

}  // namespace
