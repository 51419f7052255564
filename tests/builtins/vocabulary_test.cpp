// The everyday vocabulary through patchrun: for each class a table of
// message sequences and the exact lines they print, the int rule included.
#include <gtest/gtest.h>

#include <set>

#include "run_patchrun.h"

namespace {

using testing_support::runPatchrun;
using Lines = std::vector<std::string>;

// A type of this name also exists in the builtins tests; each sits in an unnamed namespace, so the
// two stay separate even when linked into one program.
struct Case {
    const char *what;
    const char *script;
    Lines expected;
};

// Nothing is filtered here: out, ctl and error lines must all appear, in the order in which the
// script causes them.
void runCases(const std::vector<Case> &cases) {
    for (const auto &c : cases) {
        auto r = runPatchrun(c.script);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.lines, c.expected) << c.what;
    }
}

// Outlets fire from the highest number down. The list 4 5.5 gives its first element to f and i, as
// 4.0 and 4, while l and a pass it whole. A bang becomes an empty list for l and zero for the
// numbers. For the selector cue the f outlet reports an error, and the b outlet to its left still
// fires.
TEST(Vocabulary, TriggerFiresRightToLeftInEachKind) {
    runCases({
        {"every kind from a float, a list and a bang",
         "obj t t b i f l a\nsend t 0 float 2.5\nsend t 0 list 4 5.5\nsend t 0 bang\n",
         {"out t 4 float 2.5", "out t 3 list 2.5", "out t 2 float 2.5", "out t 1 int 2", "out t 0 bang",
          "out t 4 list 4 5.5", "out t 3 list 4 5.5", "out t 2 float 4.0", "out t 1 int 4", "out t 0 bang", "out t 4 bang",
          "out t 3 list", "out t 2 float 0.0", "out t 1 int 0", "out t 0 bang"}},
        {"without arguments two anythings; another selector only as b or a",
         "obj u trigger\nobj v t b f\nsend u 0 cue 7\nsend v 0 cue\n",
         {"out u 1 cue 7", "out u 0 cue 7", "error v: doesn't understand \"cue\"", "out v 0 bang"}},
    });
}

// An element's type is fixed by its creation argument: 2 becomes 2.0 in the f slot, 7.9 becomes 7
// in the slot made by 3, and 1.5 becomes 1. The list 9 8 fills two slots and the third keeps its
// 7. For unpack the arguments a and b yield two outlets but don't restrict what passes, so numbers
// and symbols both leave there.
TEST(Vocabulary, PackAndUnpack) {
    runCases({
        {"elements keep their types; the left inlet sends; a list fills from element 0",
         "obj p pack i f 3\nsend p 1 int 2\nsend p 2 float 7.9\nsend p 0 float 1.5\nsend p 0 bang\nsend p 0 list 9 8\n"
         "send p 1 foo\n",
         {"out p 0 list 1 2.0 7", "out p 0 list 1 2.0 7", "out p 0 list 9 8.0 7", "error p: doesn't understand \"foo\""}},
        {"a default of two ints", "obj p pack\nsend p 1 3\nsend p 0 4\n", {"out p 0 list 4 3"}},
        {"right to left, what is beyond the outlets dropped, a number a one-atom list",
         "obj u unpack a b\nsend u 0 list 1 2.5 x\nsend u 0 7\nsend u 0 list x y\n",
         {"out u 1 float 2.5", "out u 0 int 1", "out u 0 int 7", "out u 1 y", "out u 0 x"}},
    });
}

// The type follows the operands in use at the time: after 1.5 is stored on the right, 1 gives 2.5,
// and the list 3 4 then replaces it with an int, so the sum is the int 7. Storing 100 computes
// nothing, so the bang repeats 7. The smallest 64-bit int divided by -1 has no 64-bit result,
// hence the largest int is expected; a plain C++ division there would be undefined.
TEST(Vocabulary, ArithmeticKeepsIntsAndSaturates) {
    runCases({
        {"ints give ints, a float anywhere a float; a list gives both operands; a bang the last result",
         "obj a + 2\nsend a 0 5\nsend a 0 0.5\nsend a 1 1.5\nsend a 0 1\nsend a 0 list 3 4\nsend a 1 100\nsend a 0 bang\n",
         {"out a 0 int 7", "out a 0 float 2.5", "out a 0 float 2.5", "out a 0 int 7", "out a 0 int 7"}},
        {"division truncates toward zero; by zero gives 0",
         "obj d / 2\nsend d 0 7\nsend d 0 -7\nsend d 0 7.0\nsend d 1 0\nsend d 0 5\nsend d 0 5.5\n",
         {"out d 0 int 3", "out d 0 int -3", "out d 0 float 3.5", "out d 0 int 0", "out d 0 float 0.0"}},
        {"64 bits, saturating",
         "obj m * 9223372036854775807\nobj s - 1\nobj q / -1\nsend m 0 2\nsend m 0 -2\nsend s 0 -9223372036854775808\n"
         "send q 0 -9223372036854775808\n",
         {"out m 0 int 9223372036854775807", "out m 0 int -9223372036854775808", "out s 0 int -9223372036854775808",
          "out q 0 int 9223372036854775807"}},
        {"a bang before any number; what the right inlet cannot take",
         "obj m * 3\nsend m 0 bang\nsend m 1 bang\nsend m 0 foo\n",
         {"out m 0 int 0", "error m: doesn't understand \"bang\"", "error m: doesn't understand \"foo\""}},
    });
}

// Select matches 1.0 to the argument 1 because values are compared, not types. With one argument,
// after 5 is stored on the right, 4 no longer matches and leaves by the last outlet. The int box
// cuts toward zero, 3.9 to 3 and -2.7 to -2, and set stores without sending. A spigot starts
// closed, and 0.5 opens it, so the test is for nonzero and not for the value cut to an int.
TEST(Vocabulary, SelectValueSpigot) {
    runCases({
        {"select compares numbers by value and symbols; the rest leaves unchanged",
         "obj s sel 1 2.5 foo\nsend s 0 1.0\nsend s 0 2.5\nsend s 0 foo\nsend s 0 3\nsend s 0 bar 1\nsend s 0 list 1 2\n",
         {"out s 0 bang", "out s 1 bang", "out s 2 bang", "out s 3 int 3", "out s 3 bar 1", "out s 3 list 1 2"}},
        {"with one argument the right inlet replaces it",
         "obj s select 4\nsend s 0 4\nsend s 1 5\nsend s 0 4\nsend s 0 5\n",
         {"out s 0 bang", "out s 1 int 4", "out s 0 bang"}},
        {"float and int store, send and set",
         "obj f f 2\nobj i int 3.9\nsend f 0 bang\nsend f 1 7\nsend f 0 bang\nsend i 0 bang\nsend i 0 -2.7\nsend i 0 set 5\n"
         "send i 0 bang\n",
         {"out f 0 float 2.0", "out f 0 float 7.0", "out i 0 int 3", "out i 0 int -2", "out i 0 int 5"}},
        {"spigot passes everything only while open",
         "obj s spigot\nsend s 0 1\nsend s 1 0.5\nsend s 0 cue 2\nsend s 0 bang\nsend s 1 0\nsend s 0 3\n",
         {"out s 0 cue 2", "out s 0 bang"}},
    });
}

TEST(Vocabulary, RandomIsSeededFromTheRunAndItsPlace) {
    // Seven bangs give seven lines: 0 and 1 from a, 2 from b, 3 from c, 4 from a with range 3, 5
    // from a after its seed, and 6 from b with the same range and seed. The checks below use these
    // positions, so a bang added here shifts them.
    const char *script =
        "obj a random 1000\nobj b random 1000\nobj c random 0\nsend a 0 bang\nsend a 0 bang\nsend b 0 bang\nsend c 0 bang\n"
        "send a 1 3\nsend a 0 bang\nsend a 0 seed 7\nsend a 0 bang\nsend b 1 3\nsend b 0 seed 7\nsend b 0 bang\n";
    auto one = runPatchrun(script, "--seed 5");
    auto again = runPatchrun(script, "--seed 5");
    auto other = runPatchrun(script, "--seed 6");
    ASSERT_EQ(one.status, 0) << one.err;
    // Must stop the test on failure, because the lines are indexed up to 6 below.
    ASSERT_EQ(one.lines.size(), 7u);
    EXPECT_EQ(one.lines, again.lines);
    EXPECT_NE(one.lines, other.lines);
    EXPECT_NE(one.lines[0], one.lines[2]) << "two randoms draw apart";
    // A range of 0 draws 0 and is not an error.
    EXPECT_EQ(one.lines[3], "out c 0 int 0");
    // A range of 3 allows 0, 1 and 2; the upper end is excluded.
    std::set<std::string> small{"out a 0 int 0", "out a 0 int 1", "out a 0 int 2"};
    EXPECT_TRUE(small.count(one.lines[4])) << one.lines[4];
    // the same seed gives the same draw, whichever random it is
    EXPECT_EQ(one.lines[5].substr(8), one.lines[6].substr(8));
}

TEST(Vocabulary, CtloutPrintsClampsAndSkipsNan) {
    // A ctl line reads time, value, controller, channel. The value is held to 0 to 127, so 200
    // prints as 127 and -5.5 as 0. Inlets 1 and 2 replace the controller and channel without
    // sending, which is why only the last line shows 10 and 16.
    runCases({
        {"value, controller and channel; clamped; NaN sends nothing",
         "obj c ctlout 7 2\nsend c 0 100\nsend c 0 200\nsend c 0 nan\nsend c 1 10\nsend c 2 16\nsend c 0 -5.5\n",
         {"ctl 0 100 7 2", "ctl 0 127 7 2", "ctl 0 0 10 16"}},
    });
    // Channel 17 is one past the end of the range and stops the script while the box is being
    // made.
    auto bad = runPatchrun("obj c ctlout 7 17\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("channel is a whole number from 1 to 16"), std::string::npos) << bad.err;
}

TEST(Vocabulary, EveryPortHasAnAssistText) {
    // Creation arguments are part of the entry, since some of these classes take their ports from
    // them.
    const char *classes[] = {"t b a", "pack i f", "unpack 0 0", "+", "-", "*", "/", "sel 1 2", "f", "i", "spigot", "random", "ctlout"};
    for (const char *cls : classes) {
        auto r = runPatchrun(std::string("obj x ") + cls + "\nassist x in 0\nassist x out 0\n");
        ASSERT_EQ(r.status, 0) << cls << r.err;
        ASSERT_EQ(r.lines.size(), 2u) << cls;
        // A port without a text answers with the bare request, so a line longer than the request
        // and its trailing space has a text.
        EXPECT_GT(r.lines[0].size(), std::string("assist x in 0 ").size()) << cls;
        // ctlout has no outlet to describe; its second line is still printed and counted above,
        // but may be bare.
        if (std::string(cls) != "ctlout") {
            EXPECT_GT(r.lines[1].size(), std::string("assist x out 0 ").size()) << cls;
        }
    }
}

// The tick for 1000 is set at 500, during the first wait, so it is held back until the new list is
// in place. That list starts at its first element, which gives 72 and not 74.
TEST(Time, AStatementAfterAWaitReachesTheTickAtItsEnd) {
    // a metro steps through a list; the change written after wait 1000 is
    // heard at 1000, the tick due then plays after it; wait 0 lets the tick
    // at 1500 play before the stop
    auto r = runPatchrun(
        "obj m metro 500\nobj s step\nobj n noteout\nconnect m 0 s 0\nconnect s 0 n 0\nsend n 1 100\n"
        "send s 1 list 60 62\nsend m 0 bang\nwait 1000\nsend s 1 list 72 74\nwait 500\nwait 0\nsend m 0 stop\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Lines notes;
    // The metro and the step print out lines of their own; only the notes matter here.
    for (const auto &l : r.lines)
        if (l.starts_with("note ")) notes.push_back(l);
    EXPECT_EQ(notes, (Lines{"note 0 60 100", "note 500 62 100", "note 1000 72 100", "note 1500 74 100"}));
}

// With a finite set of events the clock stops at the last one, so the note after the wait is at
// 300 and not at infinity.
TEST(Time, WaitInfEndsWhenNothingIsPendingAndFailsOnRunningClocks) {
    auto done = runPatchrun("obj d delay 300\nobj n noteout\nsend d 0 bang\nwait inf\nsend n 0 1\n");
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.lines, (Lines{"out d 0 bang", "note 300 1 0"}));
    // A metro sets a new tick each time it fires, so the wait can end only by the event limit. The
    // run then fails with status 1 and the send after it never happens, which is why no note line
    // is left.
    auto endless = runPatchrun("obj m metro 1\nobj n noteout\nsend m 0 bang\nwait inf\nsend n 0 1\n", "--print note");
    EXPECT_EQ(endless.status, 1);
    EXPECT_TRUE(endless.lines.empty());
    EXPECT_EQ(endless.err, "error: wait inf: clocks still running after 1000000 events\n");
}

}  // namespace
