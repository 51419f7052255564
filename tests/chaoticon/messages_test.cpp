// What each message at each inlet stores, and what it sets off.
#include <cmath>
#include <cstdio>

#include "patch_fixture.h"

namespace {

using MessagesTest = ChaoticonPatch;

// Nineteen significant digits are more than the 17 that tell any two doubles apart, so comparing
// the text compares the value to its last bit. 3.4359738368e-05, for example, prints as
// 3.435973836800000267E-05.
std::string x0MultLine(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "post X0 MULT %0.19G", v);
    return text;
}

// With no duplicates the list is empty, yet both multipliers leave their default of 1.0, which
// shows that the bang ran the fits. The results are 1e-15 doubled 50 times for kIncMult and once
// for x0Mult.
TEST_F(MessagesTest, NewInstanceBangSendsEmptyListAfterBothFits) {
    EXPECT_EQ(send(0, "bang"), std::vector<std::string>{"out c 0 list"});
    EXPECT_EQ(x()->kIncMult, 1.125899906842624);
    EXPECT_EQ(x()->x0Mult, 2e-15);  // no values: the search ends after one run
}

// One instance takes the rows in turn, so earlier values stay in force: seqLen 4 is stored
// unclamped because patLen is 20 by then. The member pointer in each row lets one loop check
// different fields.
TEST_F(MessagesTest, IntegerSetters) {
    struct Case {
        long inlet;
        const char *message;
        int32_t t_chaoticon::*field;
        int32_t expected;
    } cases[] = {
        {0, "int 20", &t_chaoticon::patLen, 20},
        {1, "int 5", &t_chaoticon::seqStart, 5},
        {2, "int 4", &t_chaoticon::seqLen, 4},
        {3, "int 2", &t_chaoticon::nMult, 2},
        {3, "float 3.9", &t_chaoticon::nMult, 3},            // a number inlet truncates
        {1, "int -7", &t_chaoticon::seqStart, -7},
        {0, "int -4294967296", &t_chaoticon::patLen, -2147483647 - 1},  // 32-bit, saturated
    };
    for (const Case &c : cases) {
        EXPECT_EQ(send(c.inlet, c.message), std::vector<std::string>{"out c 0 list"}) << c.message;
        EXPECT_EQ(x()->*c.field, c.expected) << c.message;
    }
}

TEST_F(MessagesTest, FloatSettersAndTheKClamp) {
    struct Case {
        long inlet;
        double value;
        double t_chaoticon::*field;
        double expected;
    } cases[] = {
        {4, 3.5, &t_chaoticon::k, 3.5},  {4, 4.5, &t_chaoticon::k, 4.0},  {4, -1.0, &t_chaoticon::k, 0.0},
        {4, 4.0, &t_chaoticon::k, 4.0},  {4, NAN, &t_chaoticon::k, 0.0},  {5, 0.3, &t_chaoticon::x0, 0.3},
        {5, 7.0, &t_chaoticon::x0, 7.0}, {6, -0.5, &t_chaoticon::kIncrement, -0.5},
        {9, 24.0, &t_chaoticon::mult, 24.0},
    };
    for (const Case &c : cases) {
        // The atom is built directly instead of parsed from text, so NaN reaches the inlet as a
        // real float.
        p.send("c", c.inlet, "float", {host::makeFloat(c.value)});
        EXPECT_EQ(p.takeLines(), std::vector<std::string>{"out c 0 list"}) << c.inlet << " " << c.value;
        EXPECT_EQ(x()->*c.field, c.expected) << c.inlet << " " << c.value;
    }
}

// The number of duplicates is the smaller of the two list lengths: min(3, 2) x patLen 32 gives 64
// values. The unused third offset is still stored and counts once a longer transposition list
// arrives.
TEST_F(MessagesTest, DuplicateListsKeepTheirAtomsAndTheShorterCountRules) {
    send(7, "list 0.0 0.5 0.25");
    std::vector<double> out = sent(8, "list 0 12");
    EXPECT_EQ(out.size(), 64u);  // two duplicates; the third offset waits
    EXPECT_EQ(x()->dupX0Len, 3);
    EXPECT_EQ(x()->dupTransLen, 2);
    EXPECT_EQ(atom_gettype(&x()->dupTrans[0]), A_LONG);  // kept as they came
    EXPECT_EQ(atom_getfloat(&x()->dupX0[2]), 0.25);
}

// A lone transposition is stored as a float atom, while a list keeps its integer atoms. Inlet 7
// takes single floats and inlet 8 single ints; the other type only posts a line, with no output
// and no change to the stored values.
TEST_F(MessagesTest, SingleValuesAndWrongInlets) {
    EXPECT_EQ(sent(8, "int 3").size(), 0u);  // a transposition, no offset yet
    EXPECT_EQ(x()->dupTransLen, 1);
    EXPECT_EQ(atom_gettype(&x()->dupTrans[0]), A_FLOAT);
    EXPECT_EQ(atom_getfloat(&x()->dupTrans[0]), 3.0);
    send(8, "int 5000000000");
    EXPECT_EQ(atom_getfloat(&x()->dupTrans[0]), 2147483647.0);  // a 32-bit value, saturated
    // Puts back a small value after the saturated one, since the last check below expects 3.0 to
    // have survived the refused float.
    send(8, "int 3");
    EXPECT_EQ(sent(7, "float 0.5").size(), 32u);
    EXPECT_EQ(x()->dupX0Len, 1);

    EXPECT_EQ(send(7, "int 2"), std::vector<std::string>{"post Wrong inlet"});
    EXPECT_EQ(send(8, "float 2.5"), std::vector<std::string>{"post Wrong inlet"});
    EXPECT_EQ(x()->dupX0Len, 1);
    EXPECT_EQ(atom_getfloat(&x()->dupX0[0]), 0.5);
    EXPECT_EQ(atom_getfloat(&x()->dupTrans[0]), 3.0);
}

// A list or single value that fits is written into the existing array, so the pointer must stay
// equal while only the count changes. An empty list sets the count to 0. After the list of four,
// only contents are checked, as an allocator promises nothing about the new address.
TEST_F(MessagesTest, ArraysAreReplacedOnlyByLongerLists) {
    send(7, "list 1 2 3");
    t_atom *first = x()->dupX0;
    send(7, "list 4 5");
    EXPECT_EQ(x()->dupX0, first);
    EXPECT_EQ(x()->dupX0Len, 2);
    send(7, "float 0.5");
    EXPECT_EQ(x()->dupX0, first);
    send(7, "list");
    EXPECT_EQ(x()->dupX0Len, 0);
    send(7, "list 1 2 3 4");
    EXPECT_EQ(x()->dupX0Len, 4);
    EXPECT_EQ(atom_getfloat(&x()->dupX0[3]), 4.0);
}

// The transpositions go first so that the offsets complete two duplicates and the fit has values
// to work on. It rewrites the integer offsets 0 and 1 as floats but leaves the transpositions
// alone.
TEST_F(MessagesTest, TheX0FitTurnsOffsetAtomsIntoFloats) {
    send(8, "list 0 0");
    send(7, "list 0 1");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(atom_gettype(&x()->dupX0[i]), A_FLOAT);
        EXPECT_EQ(atom_getfloat(&x()->dupX0[i]), i);
    }
    EXPECT_EQ(atom_gettype(&x()->dupTrans[0]), A_LONG);
}

// Counting all lines, not just lists, also proves that a float at inlet 0 or 10 is dropped without
// a post. The final patLen check shows that neither 5 nor 5.5 was taken as a length.
TEST_F(MessagesTest, WhatEachInletDoesWithBangFloatAndList) {
    send(7, "0.0");
    send(8, "0");
    struct Case {
        long inlet;
        const char *message;
        size_t lists;
    } cases[] = {
        {0, "bang", 1}, {7, "bang", 1}, {8, "bang", 1}, {0, "list 5 6", 1}, {0, "float 5.5", 0}, {10, "float 5.5", 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = send(c.inlet, c.message);
        EXPECT_EQ(lines.size(), c.lists) << c.inlet << " " << c.message;
        if (c.lists) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(lines[0].rfind("out c 0 list", 0), 0u);
        }
    }
    EXPECT_EQ(x()->patLen, 32);
}

// Inlet 10 answers with the posted multiplier and sends no list. Its int stores patLen before
// fitting, so the expected line is built from the refitted field, while kIncMult must equal the
// value saved beforehand.
TEST_F(MessagesTest, InletTenRefitsX0MultOnly) {
    send(7, "0.0");
    send(8, "0");
    const double kIncMult = x()->kIncMult;
    for (const char *message : {"bang", "list 1 2"}) {
        std::vector<std::string> lines = send(10, message);
        EXPECT_EQ(lines, std::vector<std::string>{x0MultLine(3.4359738368e-05)}) << message;
    }
    // an int there sets patLen first; the change shows at the next output
    std::vector<std::string> lines = send(10, "int 64");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], x0MultLine(x()->x0Mult));
    EXPECT_EQ(x()->patLen, 64);
    EXPECT_EQ(x()->kIncMult, kIncMult);
    EXPECT_EQ(sent(0, "bang").size(), 64u);
}

// The clamped value replaces the request: 40 is stored as 32, the pattern length at that time, and
// raising patLen to 64 does not bring 40 back.
TEST_F(MessagesTest, ClampedSeqLenStays) {
    send(2, "40");
    EXPECT_EQ(x()->seqLen, 32);
    send(0, "64");
    EXPECT_EQ(x()->seqLen, 32);
    EXPECT_EQ(x()->patLen, 64);
}

// A known selector at an inlet that does not handle it gets the same error as an unknown one: a
// list works at inlet 0 but not at inlet 3.
TEST_F(MessagesTest, UnknownAndMisplacedMessages) {
    EXPECT_EQ(send(0, "foo"), std::vector<std::string>{"error c: doesn't understand \"foo\""});
    EXPECT_EQ(send(3, "list 1 2"), std::vector<std::string>{"error c: doesn't understand \"list\""});
    EXPECT_EQ(send(0, "ft4 1.0").size(), 1u);  // the selector itself is a method of the class
}

}  // namespace
