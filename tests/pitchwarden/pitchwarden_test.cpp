// Pitchwarden in a patch: pitch/velocity pairs in, the pairs that pass out.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "patch_fixture.h"
#include "pitchwarden.h"

namespace {

using testing_support::Lines;

// Builds the whole output expected of one send, a single line: passes("60 100") gives "out p 0
// list 60 100".
Lines passes(const std::string &pair) { return {"out p 0 list " + pair}; }
// Comparing with this empty list also rules out an error line, so a dropped message has to be
// silent.
const Lines nothing;

// Gives direct access to the object's own struct, so a test can read its counts and also set them
// without sending messages.
t_pitchwarden *record(const testing_support::PatchBox &box, const std::string &name = "p") {
    return box.record<t_pitchwarden>(name);
}

// Each Fixture brings its own Pitchwarden under the name "p", so no counts carry over from one
// test or sequence to the next.
struct Fixture : testing_support::PatchBox {
    Fixture() : PatchBox("p", "Pitchwarden") {}
    // The pitch indexes the array unchecked, so callers must stay within 0 to 127. For a message
    // with pitch 200 they have to look at index 0.
    int32_t count(int pitch) const { return record<t_pitchwarden>(name)->noteCounts[pitch]; }
};

// One message together with both of its effects, what leaves the outlet and what the count
// becomes.
struct Step {
    long inlet;
    std::string message;
    Lines out;
    int pitch;      // whose count to look at afterwards
    // Checked even when nothing is sent out, which tells a blocked note-off, that lowers the
    // count, from an ignored message, that leaves it alone.
    int32_t count;
};

// The steps of a sequence share one object, so their order matters and each expected count builds
// on the steps before it.
struct Sequence {
    std::string behaviour;
    std::vector<Step> steps;
};

// A note-on adds one and passes. A note-off takes one away and passes only if the count is then 0:
// from 2 it goes to 1 and is blocked, from 1 it goes to 0 and passes, and at 0 it stays at 0 and
// passes. The large values guard against narrowing to 32 bits: 4294967356 is 2^32 + 60 and must
// become pitch 0, not 60, while velocity 4294967296 is 2^32 and must count as a note-on, not as 0.
const std::vector<Sequence> sequences = {
    {"a note-off passes only when it ends the last outstanding note-on of its pitch",
     {{0, "list 60 100", passes("60 100"), 60, 1},
      {0, "list 60 90", passes("60 90"), 60, 2},
      {0, "list 60 0", nothing, 60, 1},
      {0, "list 60 0", passes("60 0"), 60, 0},
      {0, "list 60 0", passes("60 0"), 60, 0}}},
    {"pitches are counted apart",
     {{0, "list 60 100", passes("60 100"), 60, 1},
      {0, "list 61 100", passes("61 100"), 61, 1},
      {0, "list 61 0", passes("61 0"), 60, 1},
      {0, "list 60 0", passes("60 0"), 60, 0}}},
    {"a pitch outside 0 to 127 is counted and sent as pitch 0",
     {{0, "list 200 100", passes("0 100"), 0, 1},
      {0, "list 128 100", passes("0 100"), 0, 2},
      {0, "list 127 100", passes("127 100"), 0, 2},
      {0, "list -3 0", nothing, 0, 1},
      {0, "list -1 0", passes("0 0"), 0, 0}}},
    {"a negative velocity is a note-off and passes unchanged",
     {{0, "list 64 -1", passes("64 -1"), 64, 0},
      {0, "list 64 100", passes("64 100"), 64, 1},
      {0, "list 64 100", passes("64 100"), 64, 2},
      {0, "list 64 -5", nothing, 64, 1},
      {0, "list 64 -1", passes("64 -1"), 64, 0}}},
    {"a reset lets the next note-off of a stuck pitch pass",
     {{0, "list 60 100", passes("60 100"), 60, 1},
      {0, "list 60 100", passes("60 100"), 60, 2},
      {1, "bang", nothing, 60, 0},
      {0, "list 60 0", passes("60 0"), 60, 0}}},
    {"messages that do not fit are dropped without a word",
     {{0, "list 60 100", passes("60 100"), 60, 1},
      {0, "list 60 0 5", nothing, 60, 1},
      {0, "list 60", nothing, 60, 1},
      {0, "list", nothing, 60, 1},
      {0, "int 60", nothing, 60, 1},
      {0, "float 60.5", nothing, 60, 1},
      {0, "bang", nothing, 60, 1},
      {1, "list 60 0", nothing, 60, 1},
      {1, "int 60", nothing, 60, 1},
      {0, "list 60 0", passes("60 0"), 60, 0}}},
    {"floats are truncated, symbols and NaN read as 0",
     {{0, "list 60.9 100.5", passes("60 100"), 60, 1},
      {0, "list nan 1", passes("0 1"), 0, 1},
      {0, "list foo bar", passes("0 0"), 0, 0},
      {0, "list 60.2 0.9", passes("60 0"), 60, 0},
      {0, "list 5 nan", passes("5 0"), 5, 0}}},
    {"extreme integers and infinities stay within the note range",
     {{0, "list 9223372036854775807 100", passes("0 100"), 0, 1},
      {0, "list -9223372036854775808 -9223372036854775808", passes("0 -9223372036854775808"), 0, 0},
      {0, "list inf inf", passes("0 9223372036854775807"), 0, 1},
      {0, "list 1 -inf", passes("1 -9223372036854775808"), 0, 1},
      {0, "list 4294967356 1", passes("0 1"), 0, 2},
      {0, "list 60 4294967296", passes("60 4294967296"), 60, 1}}},
    {"a message of another selector is not understood",
     {{0, "foo 60 100", {"error p: doesn't understand \"foo\""}, 60, 0},
      {1, "clear", {"error p: doesn't understand \"clear\""}, 60, 0}}},
};

TEST(Pitchwarden, WholeMessageSequences) {
    for (const Sequence &seq : sequences) {
        SCOPED_TRACE(seq.behaviour);
        // Made inside the loop so that every sequence starts from zero counts.
        Fixture f;
        for (const Step &step : seq.steps) {
            SCOPED_TRACE("inlet " + std::to_string(step.inlet) + ": " + step.message);
            // The send has to come first, since the count below is the one it leaves behind.
            // Neither check stops the loop, so a failing step still lets the later ones report.
            EXPECT_EQ(f.send(step.inlet, step.message), step.out);
            EXPECT_EQ(f.count(step.pitch), step.count);
        }
    }
}

TEST(Pitchwarden, CreationMakesTwoInletsOneOutletAndZeroCounts) {
    Fixture f;
    // Stops the test here if nothing was posted, because back() on an empty container is
    // undefined.
    ASSERT_FALSE(f.created.empty());
    EXPECT_EQ(f.created.back(), "post  new Pitchwarden object instance added to patch...");
    EXPECT_EQ(f.p.inletCount("p"), 2);
    EXPECT_EQ(f.p.outletCount("p"), 1);
    for (int pitch = 0; pitch < 128; ++pitch) EXPECT_EQ(f.count(pitch), 0);
}

TEST(Pitchwarden, AssistTexts) {
    Fixture f;
    EXPECT_EQ(f.p.assist("p", false, 0), "Inlet 0: Note Input (Pitch/Velocity pair)");
    EXPECT_EQ(f.p.assist("p", false, 1), "Inlet 1: Reset/Clear stuck notes");
    EXPECT_EQ(f.p.assist("p", true, 0), "Outlet 0: Note Output (Pitch/Velocity pair)");
    // Each assist call also leaves a line of its own, made of the direction, the index and the
    // returned text. They are taken before the calls below add more.
    EXPECT_EQ(f.p.takeLines(), (Lines{"assist p in 0 Inlet 0: Note Input (Pitch/Velocity pair)",
                                      "assist p in 1 Inlet 1: Reset/Clear stuck notes",
                                      "assist p out 0 Outlet 0: Note Output (Pitch/Velocity pair)"}));
    // the object answers for a second outlet that it never makes, and for no other port
    EXPECT_EQ(f.p.assist("p", true, 1), "Outlet 1: Not Used");
    // One below the first port, one past the second and the largest long, tried on both the inlet
    // and the outlet side.
    for (long index : {-1L, 2L, LONG_MAX}) {
        EXPECT_EQ(f.p.assist("p", false, index), "");
        EXPECT_EQ(f.p.assist("p", true, index), "");
    }
}

TEST(Pitchwarden, ResetClearsEveryPitchAndOnlyFromItsOwnInlet) {
    Fixture f;
    // Velocity 1 is the smallest that counts as a note-on, so every pitch ends up with a count of
    // 1.
    for (int pitch = 0; pitch < 128; ++pitch) f.send(0, "list " + std::to_string(pitch) + " 1");
    // A bang at the note inlet must change nothing. Only the later one at inlet 1 may clear the
    // counts.
    f.send(0, "bang");
    for (int pitch = 0; pitch < 128; ++pitch) EXPECT_EQ(f.count(pitch), 1);
    EXPECT_EQ(f.send(1, "bang"), nothing);
    for (int pitch = 0; pitch < 128; ++pitch) EXPECT_EQ(f.count(pitch), 0);
}

TEST(Pitchwarden, CountsStopAtTheLargest32BitValue) {
    Fixture f;
    // Set directly, as reaching this value by messages would take over two billion sends.
    record(f)->noteCounts[60] = INT32_MAX - 1;
    // The first send brings the count to INT32_MAX and the other two leave it there, yet all three
    // pairs still pass.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.send(0, "list 60 100"), passes("60 100"));
    EXPECT_EQ(f.count(60), INT32_MAX);
    // Note-ons beyond the limit are not remembered, so a single note-off already brings the count
    // below it.
    EXPECT_EQ(f.send(0, "list 60 0"), nothing);
    EXPECT_EQ(f.count(60), INT32_MAX - 1);
}

TEST(Pitchwarden, DrivesNoteoutWithPairs) {
    Fixture f;
    host::Patch &p = f.p;
    p.create("n", "noteout");
    p.connect("p", 0, "n", 0);
    // Drops the lines printed so far, leaving the later call with only what the sends produce.
    p.takeLines();
    // Leaves one note-on outstanding for pitch 60, since its only note-off is blocked, and one for
    // pitch 64.
    for (const char *pair : {"list 60 100", "list 60 90", "list 60 0", "list 64 80"}) p.send("p", 0, pair);
    p.wait(100);
    // Both note-offs now end the last note-on of their pitch and pass at time 100. Pitch 200 goes
    // out as 0.
    for (const char *pair : {"list 60 0", "list 64 0", "list 200 100"}) p.send("p", 0, pair);
    p.send("p", 1, "bang");
    p.send("p", 0, "list 0 0");
    Lines notes;
    // Searching from position 0 with rfind is a prefix test. It keeps noteout's lines and skips
    // those of p's outlet.
    for (const std::string &line : p.takeLines())
        if (line.rfind("note ", 0) == 0) notes.push_back(line);
    EXPECT_EQ(notes, (Lines{"note 0 60 100", "note 0 60 90", "note 0 64 80", "note 100 60 0", "note 100 64 0",
                            "note 100 0 100", "note 100 0 0"}));
}

TEST(Pitchwarden, OutletFedBackIntoItselfIsCutByTheHost) {
    Fixture f;
    // Each pair that leaves comes straight back as another note-on, which is never blocked, so
    // only the host's stack limit ends the loop.
    f.p.connect("p", 0, "p", 0);
    Lines lines = f.send(0, "list 60 100");
    ASSERT_FALSE(lines.empty());
    // The error comes last, after one line for each pair sent, which is why the count is compared
    // with the size less one.
    EXPECT_EQ(lines.back(), "error p: stack overflow");
    // every pair that went out was counted once
    EXPECT_EQ(static_cast<size_t>(f.count(60)), lines.size() - 1);
}

TEST(Pitchwarden, InstancesKeepCountsOfTheirOwn) {
    Fixture f;
    f.p.create("p2", "Pitchwarden");
    f.send(0, "list 60 100");
    f.p.send("p2", 0, "list 60 100");
    f.p.send("p2", 0, "list 60 100");
    // Only p2 is reset, so its count drops from 2 to 0 while p keeps its 1.
    f.p.send("p2", 1, "bang");
    f.p.takeLines();
    EXPECT_EQ(f.count(60), 1);
    EXPECT_EQ(record(f, "p2")->noteCounts[60], 0);
    f.p.free("p2");
    // With p2 freed, p still holds its count of 1, and this note-off takes it to 0 and passes.
    EXPECT_EQ(f.send(0, "list 60 0"), passes("60 0"));
}

}  // namespace
