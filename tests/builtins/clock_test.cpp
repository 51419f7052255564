// The patch's clock and the host's limits on runaway work: order of events,
// ties, events scheduled while waiting, cancelling with a box, the end of a
// script, loops that never let time move, and chains that branch without
// end. Also the console shared by patches that come and go in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "patch.h"
#include "run_patchrun.h"

namespace {

using testing_support::runPatchrun;
using Lines = std::vector<std::string>;

long count(const Lines &lines, const std::string &line) { return std::count(lines.begin(), lines.end(), line); }
long countPrefix(const Lines &lines, const std::string &prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.starts_with(prefix); });
}

TEST(Clock, FiresInTimeOrderTiesInTheOrderScheduled) {
    struct {
        const char *what;
        const char *script;
        Lines expected;
    } cases[] = {
        {"equal due times fire in the order scheduled, whatever the box",
         "obj a delay 100\nobj b delay 100\nobj c delay 40\nsend b 0 bang\nsend a 0 bang\nsend c 0 int 100\nwait 100\n",
         {"out b 0 bang", "out a 0 bang", "out c 0 bang"}},
        {"earlier due times first; an event scheduled while waiting fires in that wait",
         "obj a delay 30\nobj b delay 10\nobj c delay 5\nconnect a 0 b 0\nsend a 0 bang\nsend c 0 bang\nwait 40\n"
         "send c 0 bang\nwait 4\n",
         {"out c 0 bang", "out a 0 bang", "out b 0 bang"}},
        {"all an event sets off is delivered depth first before the next event, even one due at once",
         "obj a delay 10\nobj b delay 0\nobj s step\nobj n noteout\nconnect a 0 b 0\nconnect a 0 s 0\nconnect b 0 s 0\n"
         "connect s 0 n 0\nsend s 1 list 1 2\nsend a 0 bang\nwait 11\n",
         {"out a 0 bang", "out s 0 int 1", "note 10 1 0", "out b 0 bang", "out s 0 int 2", "note 10 2 0", "out s 1 bang"}},
        {"time runs only in wait; after the last event it stands at now + MS",
         "obj n noteout\nobj d delay 5\nsend d 0 bang\nsend n 0 int 1\nwait 7.5\nsend n 0 int 2\nwait 0\nsend n 0 int 3\n",
         {"note 0 1 0", "out d 0 bang", "note 7.5 2 0", "note 7.5 3 0"}},
        {"a freed box's pending events are cancelled with it",
         "obj a delay 10\nobj b delay 10\nsend a 0 bang\nsend b 0 bang\nfree a\nwait 20\n", {"out b 0 bang"}},
        {"at the end of the script pending events are dropped before the boxes go",
         "obj mk makenote 90 100\nobj n noteout\nconnect mk 0 n 0\nsend mk 0 int 60\n",
         {"out mk 0 list 60 90", "note 0 60 90"}},
    };
    for (const auto &c : cases) {
        auto r = runPatchrun(c.script);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.lines, c.expected) << c.what;
    }
}

TEST(Clock, FreeingAMakenoteLeavesNoNoteOffPending) {
    auto r = runPatchrun(
        "obj mk makenote 90 100\nobj n noteout\nconnect mk 0 n 0\nsend mk 0 int 60\nsend mk 0 int 62\nfree mk\n"
        "wait 1000\nobj mk makenote 80 10\nconnect mk 0 n 0\nsend mk 0 int 64\nwait 1000\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines, (Lines{"out mk 0 list 60 90", "note 0 60 90", "out mk 0 list 62 90", "note 0 62 90",
                              "out mk 0 list 64 80", "note 1000 64 80", "out mk 0 list 64 0", "note 1010 64 0"}));
}

TEST(Clock, LongWaitsAndManyPendingEventsAreCheap) {
    // nothing pending: even the longest wait returns at once
    auto idle = runPatchrun("obj n noteout\nwait 9223372036854775807\nwait 1e300\nsend n 0 int 1\nwait inf\n");
    EXPECT_EQ(idle.status, 0) << idle.err;
    ASSERT_EQ(idle.lines.size(), 1u);
    // whole times print as integers, however long
    const std::string &note = idle.lines[0];
    EXPECT_TRUE(note.starts_with("note 1") && note.ends_with(" 1 0")) << note;
    EXPECT_EQ(note.size(), std::string("note ").size() + 301 + std::string(" 1 0").size()) << note;

    // 5,000 note-offs pending at once, then all of them played out
    auto many = runPatchrun(
        "obj m metro 1\nobj s step\nobj mk makenote 100 10000\nobj n noteout\nconnect m 0 s 0\nconnect s 0 mk 0\n"
        "connect mk 0 n 0\nsend s 1 list 60 61 62 63 64\nsend m 0 bang\nwait 5000\nsend m 0 stop\nwait 20000\n");
    EXPECT_EQ(many.status, 0) << many.err;
    long ons = 0, offs = 0;
    for (const auto &l : many.lines) {
        if (!l.starts_with("note ")) continue;
        (l.ends_with(" 0") ? offs : ons)++;
    }
    EXPECT_EQ(ons, 5000);
    EXPECT_EQ(offs, 5000);
    EXPECT_EQ(many.lines.back(), "note 14999 64 0");
}

TEST(Clock, ALoopThatNeverLetsTimeMoveIsCut) {
    // a delay of 0 feeding itself schedules at one instant for ever, without
    // nesting: the clock cuts it with one line and the run goes on
    auto r = runPatchrun(
        "obj d delay 0\nobj n noteout\nconnect d 0 d 0\nsend d 0 bang\nwait 10\nsend n 0 int 1\nwait 5\nsend d 0 bang\n"
        "wait 0\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // the second bang was set before its wait of 0 and fires in it; the one
    // that it sets is due at the wait's end but set during it, so it waits
    EXPECT_EQ(count(r.lines, "out d 0 bang"), 100000 + 1);
    EXPECT_EQ(count(r.lines, "error d: clock loop cut"), 1);
    auto note = std::find(r.lines.begin(), r.lines.end(), "note 10 1 0");
    ASSERT_NE(note, r.lines.end());
    EXPECT_EQ(*std::prev(note), "error d: clock loop cut");
}

TEST(Clock, AMetroFeedingItselfIsCutByDepth) {
    auto r = runPatchrun("obj m metro 100\nobj n noteout\nconnect m 0 m 0\nsend m 0 bang\nwait 250\nsend n 0 int 1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.lines, "error m: stack overflow"), 3);  // at 0, 100 and 200
    EXPECT_EQ(r.lines.back(), "note 250 1 0");
}

TEST(RunawayChain, BranchingFeedbackIsCutByTheBudgetAndTheRunGoesOn) {
    struct {
        const char *what;
        const char *script;
        const char *cut;
    } cases[] = {
        {"an outlet with two cords back into its own object",
         "obj t Tonefold\nconnect t 0 t 0\nconnect t 0 t 1\nsend t 0 list 1\n", "error t: runaway chain cut"},
        {"two Pitchwardens whose outlets branch back into the cycle",
         "obj p Pitchwarden\nobj q Pitchwarden\nconnect p 0 p 0\nconnect p 0 q 0\nconnect q 0 p 0\nsend p 0 list 60 100\n",
         nullptr},
        {"a clock event sets off the same runaway",
         "obj t Tonefold\nobj d delay 5\nconnect d 0 t 0\nconnect t 0 t 0\nconnect t 0 t 1\nsend t 1 list 1\n"
         "send d 0 bang\nwait 5\n",
         "error t: runaway chain cut"},
    };
    for (const auto &c : cases) {
        auto r = runPatchrun(std::string(c.script) + "obj n noteout\nsend n 0 int 1\nsend n 0 int 2\n");
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        long cuts = std::count_if(r.lines.begin(), r.lines.end(), [](const std::string &l) { return l.find(": runaway chain cut") != std::string::npos; });
        EXPECT_EQ(cuts, 1) << c.what;
        if (c.cut) {
            EXPECT_EQ(countPrefix(r.lines, c.cut), 1) << c.what;
        }
        // each box that overflows says so once; the cut counts them all
        long overflowLines = std::count_if(r.lines.begin(), r.lines.end(), [](const std::string &l) { return l.ends_with(": stack overflow"); });
        EXPECT_LE(overflowLines, 2) << c.what;
        // bounded by the budget: a million deliveries, each printed once at most
        EXPECT_LT(r.lines.size(), 1100000u) << c.what;
        ASSERT_GE(r.lines.size(), 2u);
        EXPECT_TRUE(r.lines[r.lines.size() - 2].ends_with(" 1 0")) << c.what;
        EXPECT_TRUE(r.lines.back().starts_with("note ") && r.lines.back().ends_with(" 2 0")) << c.what;
    }
}

TEST(RunawayChain, EachMessageFromTheScriptHasABudgetOfItsOwn) {
    auto r = runPatchrun("obj t Tonefold\nconnect t 0 t 0\nconnect t 0 t 1\nsend t 0 list 1\nsend t 0 list 2\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countPrefix(r.lines, "error t: runaway chain cut ("), 2);
    EXPECT_EQ(count(r.lines, "error t: stack overflow"), 2);
}

TEST(Console, PatchesMayEndInAnyOrder) {
    auto first = std::make_unique<host::Patch>(std::vector<std::string>{TEST_PLUGIN_DIR});
    auto second = std::make_unique<host::Patch>(std::vector<std::string>{TEST_PLUGIN_DIR});
    first->create("x", "Probe");
    second->create("y", "Probe", 2);
    // each patch's lines stay its own while both live
    Lines a = first->takeLines(), b = second->takeLines();
    EXPECT_EQ(a.back(), "post  new Probe 0");
    EXPECT_EQ(b, (Lines{"post  new Probe 2"}));
    first->send("x", 0, "bang");
    EXPECT_EQ(first->takeLines(), (Lines{"post bang at 0"}));
    EXPECT_TRUE(second->takeLines().empty());

    first.reset();  // the older one goes first
    second->send("y", 0, "int 4");
    EXPECT_EQ(second->takeLines(), (Lines{"post int 4 at 0"}));
    second.reset();

    host::Patch third({TEST_PLUGIN_DIR});
    third.create("z", "Probe");
    EXPECT_EQ(third.takeLines(), (Lines{"post  new Probe 0"}));
    third.close();
    EXPECT_EQ(third.takeLines(), (Lines{"post free Probe"}));
}

}  // namespace
