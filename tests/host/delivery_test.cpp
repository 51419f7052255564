// The host's delivery rules, checked with the probe plug-in: which method a
// message reaches, what proxy_getinlet reports, number inlets, fallbacks,
// depth-first outlets and cords, release and assist.
#include <gtest/gtest.h>

#include "patch.h"
#include "patch_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Each test starts with two Probe boxes, a and b, that have no cords between them; a test makes
// the cords it needs.
class Delivery : public testing_support::BoxTest<void, "Probe", "a"> {
protected:
    void SetUp() override {
        BoxTest::SetUp();
        p.create("b", "Probe", 5);
        // Loading and creating a Probe posts lines of its own. They are dropped here because the
        // tests compare the complete output, where one extra line is a failure.
        p.takeLines();
    }
    Lines run(const std::string &name, long inlet, const std::string &message) { return sendTo(name, inlet, message); }
};

TEST_F(Delivery, MessagesReachTheirMethodWithTheInletTheyCameIn) {
    struct {
        long inlet;
        const char *message;
        Lines expected;
    } cases[] = {
        {0, "bang", {"post bang at 0"}},
        {1, "bang", {"post bang at 1"}},
        {0, "int 5", {"post int 5 at 0"}},
        {1, "list 1 2.5 x", {"post list 1 2.5 'x' at 1"}},
        {0, "set a", {"post set 'a' at 0"}},
        // number inlets turn numbers into inN / ftN
        {2, "int 7", {"post in2 7 at 2"}},
        {2, "float -7.9", {"post in2 -7 at 2"}},
        {3, "int 4", {"post ft3 4 at 3"}},
        {3, "float 0.25", {"post ft3 0.25 at 3"}},
        {2, "bang", {"error a: doesn't understand \"bang\""}},
        {3, "list 1", {"error a: doesn't understand \"list\""}},
        // a float with no float method goes to the int method, truncated
        {0, "float 3.9", {"post int 3 at 0"}},
        {0, "foo 1", {"error a: doesn't understand \"foo\""}},
        {0, "assist", {"error a: doesn't understand \"assist\""}},
    };
    // The whole output has to match. Inlets 2 and 3 accept numbers only, so a bang there is
    // refused although Probe has a bang method. "set" shares the list handler, which posts the
    // selector it got, and "assist" is registered as A_CANT, so a message cannot reach it.
    for (const auto &c : cases) EXPECT_EQ(run("a", c.inlet, c.message), c.expected) << c.message;
}

TEST_F(Delivery, AnIntFallsBackToTheFloatMethod) {
    p.create("f", "FloatProbe");
    p.takeLines();
    // FloatProbe has no int method, so the 3 arrives as a double; the handler's %g prints it
    // without a decimal point.
    EXPECT_EQ(run("f", 0, "int 3"), (Lines{"post float 3 at 0"}));
    EXPECT_EQ(run("f", 1, "float 2.5"), (Lines{"post float 2.5 at 1"}));
}

TEST_F(Delivery, OutletsAreNumberedFromTheLeftAndFireDepthFirst) {
    p.connect("a", 1, "b", 1);
    p.connect("a", 0, "b", 0);
    // Probe creates its right outlet first, yet that one is outlet 1: outlets are made from right
    // to left and numbered from the left. Each "out" line is followed at once by what b did with
    // it, before a sends its next value. The float 2.0 reaches b as int 2, since Probe has no
    // float method.
    EXPECT_EQ(run("a", 0, "both"), (Lines{
                                       "out a 1 list 1 0.5",
                                       "post list 1 0.5 at 1",
                                       "out a 0 int 7",
                                       "post int 7 at 0",
                                       "out a 0 float 2.0",
                                       "post int 2 at 0",
                                       "out a 0 bang",
                                       "post bang at 0",
                                   }));
}

TEST_F(Delivery, CordsOfOneOutletAreServedInTheOrderMade) {
    p.create("c", "Probe");
    // c is connected before b although it was created after it, so the expected order can only
    // come from the cords. The bang that c's number inlet refuses does not keep b from being
    // served.
    p.connect("a", 0, "c", 2);
    p.connect("a", 0, "b", 1);
    p.takeLines();
    EXPECT_EQ(run("a", 0, "both"), (Lines{"out a 1 list 1 0.5", "out a 0 int 7", "post in2 7 at 2", "post int 7 at 1",
                                          "out a 0 float 2.0", "post in2 2 at 2", "post int 2 at 1", "out a 0 bang",
                                          "error c: doesn't understand \"bang\"", "post bang at 1"}));
}

TEST_F(Delivery, TheInletIsRestoredWhenAChainComesBack) {
    // a -> b inlet 1 -> a inlet 1: a's inner message comes in on 1, and the
    // outer one still reports 0 afterwards
    p.connect("a", 0, "b", 1);
    p.connect("b", 0, "a", 1);
    // The count falls by one at each hop: a gets 2 and sends 1, b gets 1 and sends 0, and a,
    // entered again on inlet 1, stops at 0. The "done" lines then unwind from the innermost call.
    // "cell" is the inlet number kept in the object through proxy_new, so both ways of asking must
    // be restored to 0 for the outer call.
    EXPECT_EQ(run("a", 0, "relay 2"), (Lines{
                                          "post relay at 0",
                                          "out a 0 relay 1",
                                          "post relay at 1",
                                          "out b 0 relay 0",
                                          "post relay at 1",
                                          "post relay done at 1 cell 1",
                                          "post relay done at 1 cell 1",
                                          "post relay done at 0 cell 0",
                                      }));
}

TEST_F(Delivery, AFeedbackLoopIsCutOffInsteadOfOverflowingTheStack) {
    p.connect("a", 0, "a", 0);  // allowed, as in the host
    // Every relay calls the next from inside its own handler, so without a limit this would nest
    // 100000 deep.
    auto lines = run("a", 0, "relay 100000");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "error a: stack overflow"), lines.end());
    // The handlers already entered still return normally after the cut-off, which leaves the inlet
    // at 0.
    EXPECT_EQ(lines.back(), "post relay done at 0 cell 0");
}

TEST_F(Delivery, ConnectRejectsMissingPortsAndRepeatedCords) {
    // Probe has outlets 0 and 1 and inlets 0 to 3, so 2 and 4 are the first numbers past the end.
    EXPECT_THROW(p.connect("a", 2, "b", 0), host::PatchError);
    EXPECT_THROW(p.connect("a", 0, "b", 4), host::PatchError);
    EXPECT_THROW(p.connect("a", 0, "nobody", 0), host::PatchError);
    p.connect("a", 0, "b", 0);
    // The exception is caught by hand because its kind and exact text are checked as well as its
    // type.
    try {
        p.connect("a", 0, "b", 0);
        FAIL();
    } catch (const host::PatchError &e) {
        EXPECT_EQ(e.kind(), host::PatchError::Kind::Script);
        EXPECT_STREQ(e.what(), "the cord a 0 -> b 0 exists already");
    }
}

TEST_F(Delivery, FreeRunsTheReleaseAndRemovesTheCords) {
    p.connect("a", 0, "b", 0);
    p.free("b");
    EXPECT_EQ(p.takeLines(), (Lines{"post free Probe"}));
    EXPECT_FALSE(p.has("b"));
    // b posts nothing between these lines, so its cord went with it and a's outlets now lead
    // nowhere.
    EXPECT_EQ(run("a", 0, "both"), (Lines{"out a 1 list 1 0.5", "out a 0 int 7", "out a 0 float 2.0", "out a 0 bang"}));
    EXPECT_THROW(p.send("b", 0, "bang"), host::PatchError);
}

TEST_F(Delivery, CloseDeletesInCreationOrder) {
    // c is of another class so that its release line can be told from the Probe lines and must
    // come last.
    p.create("c", "FloatProbe");
    p.takeLines();
    p.close();
    EXPECT_EQ(p.takeLines(), (Lines{"post free Probe", "post free Probe", "post free FloatProbe"}));
}

TEST_F(Delivery, AssistAsksTheObjectForItsText) {
    EXPECT_EQ(p.assist("a", false, 1), "Inlet 1: in");
    EXPECT_EQ(p.assist("a", true, 1), "Outlet 1: out");
    // Probe writes no text for inlet 2, and the printed line then ends after the number.
    EXPECT_EQ(p.assist("a", false, 2), "");
    // Outlet 5 does not exist, but the request still reaches the object: the number is passed on
    // without a range check.
    EXPECT_EQ(p.assist("a", true, 5), "Outlet 5: out");
    EXPECT_EQ(p.takeLines(),
              (Lines{"assist a in 1 Inlet 1: in", "assist a out 1 Outlet 1: out", "assist a in 2", "assist a out 5 Outlet 5: out"}));
}

TEST_F(Delivery, NoteoutPlaysPitchesWithTheLastVelocity) {
    p.recordEvents(true);
    p.create("n", "noteout");
    p.send("n", 0, "int 60");
    // The right inlet stores the velocity without playing. The 60 before it therefore sounds with
    // 0, and the 62 after the wait with 90.
    p.send("n", 1, "int 90");
    p.wait(500);
    p.send("n", 0, "int 62");
    p.send("n", 0, "list 62 0");
    // This message and the three after it play nothing and print nothing; the float 61.5 is
    // ignored rather than cut to 61.
    p.send("n", 0, "list 1 2 3");
    p.send("n", 0, "float 61.5");
    p.send("n", 0, "bang");
    p.send("n", 0, "list a 3");
    EXPECT_EQ(p.takeLines(), (Lines{"note 0 60 0", "note 500 62 90", "note 500 62 0"}));
    // An assertion, since the next line indexes the second event.
    ASSERT_EQ(p.events().size(), 3u);
    EXPECT_EQ(p.events()[1].time, 500);
}

TEST(Classes, UnknownClassesAndBadNamesAreScriptErrors) {
    host::Patch p({TEST_PLUGIN_DIR});
    // Besides the unknown name, names with a slash or a leading dot are refused in the same way.
    for (const char *name : {"Nothing", "../Probe", ".hidden", "a/b"}) {
        try {
            p.create("x", name);
            FAIL() << name;
        } catch (const host::PatchError &e) {
            EXPECT_EQ(e.kind(), host::PatchError::Kind::Script) << name;
        }
    }
    // The refused attempts did not take the name x, so this creation succeeds; only the second box
    // of that name is an error.
    p.create("x", "Probe");
    EXPECT_THROW(p.create("x", "Probe"), host::PatchError);
}

}  // namespace

namespace {

// A plug-in registered with variable-argument creation gets the class symbol
// and the atoms; a method the host cannot call is refused with a line; a
// creation that gives up leaves nothing allocated (checked under ASan).
TEST(PluginContract, VariableArgumentCreationAndRefusedSignatures) {
    host::Patch p({TEST_PLUGIN_DIR});
    p.create("g", "Gimme", 7);
    auto lines = p.takeLines();
    ASSERT_EQ(lines.size(), 2u);
    // The refusal is posted while the plug-in registers its methods, so it precedes the creation
    // line. Creating "none" later does not repeat it.
    EXPECT_EQ(lines[0], "error Gimme: the host cannot call method \"two\" with these argument types (it takes none, A_LONG, "
                        "A_FLOAT or A_GIMME); not registered");
    EXPECT_EQ(lines[1], "post made Gimme with 1 atoms");
    p.send("g", 0, "bang");
    EXPECT_EQ(p.takeLines(), (Lines{"out g 0 int 7"}));
    p.send("g", 0, "two 1 2");
    EXPECT_EQ(p.takeLines(), (Lines{"error g: doesn't understand \"two\""}));
    // Without atoms the plug-in stores -1000 but does not give up, because that also needs an
    // argument to be present.
    p.create("none", "Gimme");
    EXPECT_EQ(p.takeLines(), (Lines{"post made Gimme with 0 atoms"}));
    // a creation that returns nothing: a failure, and its allocation is freed
    try {
        // With -1 the plug-in allocates its object and an outlet and then returns null.
        p.create("gone", "Gimme", -1);
        ADD_FAILURE() << "a creation that gives up made a box";
    } catch (const host::PatchError &e) {
        // Failure, not Script: the class was found and the name was free, but the object itself
        // could not be made.
        EXPECT_EQ(e.kind(), host::PatchError::Kind::Failure);
    }
    EXPECT_FALSE(p.has("gone"));
}

}  // namespace
