// Creation, defaults, inlets, help texts and release.
#include "patch_fixture.h"

namespace {

using ObjectTest = ChaoticonPatch;

// A second box is created beside the fixture's "c", so the counts belong to a fresh instance. The
// double space in the expected line is there because the posted text itself begins with a space.
TEST_F(ObjectTest, CreationPostsOneLineAndMakesElevenInlets) {
    p.create("d", "Chaoticon");
    EXPECT_EQ(p.takeLines(), std::vector<std::string>{"post  new Chaoticon object instance added to patch..."});
    EXPECT_EQ(p.inletCount("d"), 11);
    EXPECT_EQ(p.outletCount("d"), 1);
}

// Nothing has been sent yet, so both multipliers still read 1.0; the first bang replaces them. The
// comparisons are exact, and 0.001953125 is 1/512, which a double holds without rounding.
TEST_F(ObjectTest, Defaults) {
    t_chaoticon *c = x();
    EXPECT_EQ(c->patLen, 32);
    EXPECT_EQ(c->seqStart, 0);
    EXPECT_EQ(c->seqLen, 16);
    EXPECT_EQ(c->nMult, 1);
    EXPECT_EQ(c->k, 3.75);
    EXPECT_EQ(c->x0, 0.01);
    EXPECT_EQ(c->kIncrement, 0.001953125);
    EXPECT_EQ(c->kIncEff, 0.001953125);
    EXPECT_EQ(c->mult, 10.0);
    EXPECT_EQ(c->dupX0Len, 0);
    EXPECT_EQ(c->dupTransLen, 0);
    EXPECT_EQ(c->x0Mult, 1.0);
    EXPECT_EQ(c->kIncMult, 1.0);
    EXPECT_EQ(c->inletNum, 0);
}

TEST_F(ObjectTest, HelpTexts) {
    const char *expected[] = {
        "Inlet 0: Pattern length",
        "Inlet 1: Sequence start",
        "Inlet 2: Sequence length",
        "Inlet 3: Operand 2 N multiplier (spaces between iterations)",
        "Inlet 4: Operand 3 K parameter",
        "Inlet 5: Operand 4 x0",
        "Inlet 6: Operand 5 K increment",
        "Inlet 7: x0 values for duplicates (list, increases pattern length)",
        "Inlet 8: Transposition values for duplicates (list, increases pattern length)",
        "Inlet 9: Note value multiplier",
        "",
    };
    // Inlet 10 is included although its help text is empty, so the loop covers all eleven inlets.
    for (long i = 0; i <= 10; ++i) EXPECT_EQ(p.assist("c", false, i), expected[i]) << "inlet " << i;
    EXPECT_EQ(p.assist("c", true, 0), "Sum of Squares of Inlets");
    // indexes the host never asks for: any outlet reads the same, other inlets nothing
    char text[ASSIST_MAX_STRING_LEN] = "";
    chaoticon_assist(x(), nullptr, ASSIST_OUTLET, 5, text);
    EXPECT_STREQ(text, "Sum of Squares of Inlets");
    // Clearing the buffer removes the outlet text; it stays empty only if neither out-of-range
    // call writes to it.
    text[0] = '\0';
    chaoticon_assist(x(), nullptr, ASSIST_INLET, 11, text);
    chaoticon_assist(x(), nullptr, ASSIST_INLET, -1, text);
    EXPECT_STREQ(text, "");
}

// The two lists hold float and integer atoms, and the single 7 then leaves one transposition in
// use where there were two. Box "e" is freed without ever receiving a list, which covers release
// with nothing stored.
TEST_F(ObjectTest, ReleaseFreesListsOfEveryKind) {
    // the sanitizer run proves that nothing is left behind
    send(7, "list 0.0 0.5 0.25");
    send(8, "list 0 12");
    send(8, "7");
    p.free("c");
    EXPECT_FALSE(p.has("c"));
    p.create("e", "Chaoticon");
    p.free("e");
}

}  // namespace
