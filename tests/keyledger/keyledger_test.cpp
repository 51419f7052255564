// Keyledger in a patch: pairing lists in, velocity/note pairs out.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "keyledger.h"
#include "patch.h"
#include "patch_fixture.h"

namespace {

using testing_support::Lines;

// The lines of notes leaving box k: velocity on the right outlet first.
Lines sent(t_atom_long velocity, const std::vector<t_atom_long> &notes) {
    Lines out;
    // The notes are taken in sending order, which is the reverse of their order in the pairing
    // list: "list 60 -1 48 52" is expected as on({52, 48}).
    for (t_atom_long n : notes) {
        out.push_back("out k 1 int " + std::to_string(velocity));
        out.push_back("out k 0 int " + std::to_string(n));
    }
    return out;
}
Lines on(const std::vector<t_atom_long> &notes) { return sent(127, notes); }
Lines off(const std::vector<t_atom_long> &notes) { return sent(0, notes); }
const Lines nothing;
const Lines wrongLength{"post Wrong notes/key pairing list length"};

// The cast is unchecked, so the name must belong to a Keyledger box.
t_keyledger *record(const host::Patch &p, const std::string &name = "k") {
    return static_cast<t_keyledger *>(p.instance(name));
}

// The stored pairings, oldest first, as text.
Lines stored(const host::Patch &p) {
    const t_keyledger *x = record(p);
    Lines out;
    // Each pairing reads as keys, the separator -1, then notes; a key already released shows as
    // -2.
    for (int32_t i = 0; i < x->pairingCount; ++i) out.push_back(host::formatAtoms(x->pairingLens[i], x->pairings[i]));
    return out;
}

struct Fixture : testing_support::PatchBox {
    Fixture() : PatchBox("k", "Keyledger") {}
};

// One message and the exact lines it must cause, in order; an empty out means that it must stay
// silent.
struct Step {
    long inlet;
    std::string message;
    Lines out;
};

// The steps share one box, so each depends on what the earlier ones left behind. storedAfter is
// compared once, after the last step.
struct Sequence {
    std::string behaviour;
    std::vector<Step> steps;
    Lines storedAfter;
};

// A note starts only if no stored pairing holds it, and stops only when the last pairing holding
// it ends. When 60 -1 48 50 and 61 -1 48 52 end in one message, the newer goes first: it sends off
// 52 but leaves 48 to the older, which then sends 50 and 48. Repeats inside one pairing are not
// merged: 60 -1 48 48 gives two note-ons, yet if 61 -1 48 outlives it, a single note-off follows,
// because the pairing that ends last has 48 once.
const std::vector<Sequence> sequences = {
    {"a note held by another pairing stays on until that one ends",
     {{1, "list 60 -1 48 52 55", on({55, 52, 48})},
      {1, "list 62 -1 50 55", on({50})},
      {0, "list 60", off({52, 48})},
      {0, "int 62", off({55, 50})}},
     {}},
    {"a pairing ends once every one of its keys is released",
     {{1, "list 60 64 -1 48", on({48})}, {0, "list 60", nothing}, {0, "list 64", off({48})}},
     {}},
    {"keys released by earlier messages stay released",
     {{1, "list 60 64 67 -1 48", on({48})}, {0, "int 64", nothing}, {0, "list 67 99", nothing}, {0, "int 60", off({48})}},
     {}},
    {"a pairing without keys ends with the next release, whatever it names",
     {{1, "list -1 70", on({70})}, {0, "list 99", off({70})}},
     {}},
    {"a reset forgets the pairings without note-offs",
     {{1, "list 60 -1 48", on({48})}, {2, "bang", nothing}, {1, "list 61 -1 48", on({48})}},
     {"61 -1 48"}},
    {"a wrong message on the add inlet leaves a pending reset pending",
     {{1, "list 60 -1 48", on({48})},
      {2, "bang", nothing},
      {1, "int 61", wrongLength},
      {1, "list 60 -1 48", on({48})}},
     {"60 -1 48"}},
    {"a pending reset runs before a list on any inlet",
     {{1, "list -1 70", on({70})}, {2, "bang", nothing}, {0, "list 99", nothing}, {1, "list 5 -1 6", on({6})},
      {2, "bang", nothing}, {2, "list 1 2", nothing}},
     {}},
    {"a note shared by pairings that end together goes off once, from the oldest",
     {{1, "list 60 -1 48 50", on({50, 48})}, {1, "list 61 -1 48 52", on({52})}, {0, "list 60 61", off({52, 50, 48})}},
     {}},
    {"a note repeated within one pairing is sent each time",
     {{1, "list 60 -1 48 48", on({48, 48})},
      {1, "list 61 -1 48", nothing},
      {0, "int 60", nothing},
      {0, "int 61", off({48})},
      {1, "list 62 -1 40 48 40", on({40, 48, 40})},
      {0, "int 62", off({40, 48, 40})}},
     {}},
    {"the notes between two separators are neither keys nor notes",
     {{1, "list 60 -1 30 -1 48", on({48})}, {0, "int 60", off({48})}},
     {}},
    {"a list without separator starts and ends every atom as a note, as often as it stands there",
     {{1, "list 60 64", on({64, 60})}, {0, "int 60", nothing}, {0, "int 64", off({64, 60})},
      {1, "list 60 60", on({60, 60})}, {0, "int 60", off({60, 60})}},
     {}},
    {"a list without separator keeps its notes while another pairing ends",
     {{1, "list 60 64", on({64, 60})},
      {1, "list 64 -1 64", nothing},
      {0, "int 64", nothing},
      {0, "int 60", off({64, 60})}},
     {}},
    {"a release that matches no key sends nothing",
     {{1, "list 60 -1 48", on({48})}, {0, "list 1 2 3", nothing}, {0, "list", nothing}},
     {"60 -1 48"}},
    {"an empty pairing list starts nothing and ends with the next release",
     {{1, "list", nothing}, {0, "int 5", nothing}},
     {}},
    {"bangs on inlets 0 and 1 and ints on inlet 2 do nothing",
     {{1, "list 60 -1 48", on({48})}, {0, "bang", nothing}, {1, "bang", nothing}, {2, "int 60", nothing}},
     {"60 -1 48"}},
    {"floats are truncated and symbols read as 0",
     {{1, "list 60.9 -1.0 48.5 foo", on({0, 48})}, {0, "float 60.5", off({0, 48})}},
     {}},
    {"a removal with no pairing stored does nothing",
     {{0, "list 60 61", nothing}, {0, "int 60", nothing}},
     {}},
    {"extreme integers are keys and notes like any other",
     {{1, "list 9223372036854775807 -1 -9223372036854775808 9223372036854775807", on({INT64_MAX, INT64_MIN})},
      {0, "int 9223372036854775807", off({INT64_MAX, INT64_MIN})}},
     {}},
    {"NaN reads as 0 and infinities saturate",
     {{1, "list nan -1 nan inf -inf", on({INT64_MIN, INT64_MAX, 0})}, {0, "list 0", off({INT64_MIN, INT64_MAX, 0})}},
     {}},
    {"a message of another selector is not understood",
     {{0, "foo 1 2", {"error k: doesn't understand \"foo\""}}, {1, "Remove 60", {"error k: doesn't understand \"Remove\""}}},
     {}},
};

TEST(Keyledger, WholeMessageSequences) {
    for (const Sequence &seq : sequences) {
        SCOPED_TRACE(seq.behaviour);
        // A new box for each sequence keeps stored pairings and a pending reset from reaching the
        // next one.
        Fixture f;
        for (const Step &step : seq.steps) {
            SCOPED_TRACE("inlet " + std::to_string(step.inlet) + ": " + step.message);
            EXPECT_EQ(f.send(step.inlet, step.message), step.out);
        }
        EXPECT_EQ(stored(f.p), seq.storedAfter);
    }
}

TEST(Keyledger, CreationMakesThreeInletsTwoOutletsAndAnEmptyStore) {
    Fixture f;
    // back() on an empty vector is undefined, so the test stops here if creation gave no lines.
    ASSERT_FALSE(f.created.empty());
    // Only the last line is compared, because the "object loaded" line may come before it.
    EXPECT_EQ(f.created.back(), "post  new Keyledger object instance added to patch...");
    EXPECT_EQ(f.p.inletCount("k"), 3);
    EXPECT_EQ(f.p.outletCount("k"), 2);
    const t_keyledger *x = record(f.p);
    EXPECT_EQ(x->pairingCapacity, 50);
    EXPECT_EQ(x->pairingCount, 0);
    EXPECT_EQ(x->resetPending, 0);
    // Unused slots must hold a null pointer and length 0, not just lie beyond pairingCount.
    for (int32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(x->pairings[i], nullptr);
        EXPECT_EQ(x->pairingLens[i], 0);
    }
}

TEST(Keyledger, AssistTexts) {
    struct Case {
        bool outlet;
        long index;
        std::string text;
    };
    const std::vector<Case> cases = {
        {false, 0, "Inlet 0: Remove notes/key pairing (list/int)"},
        {false, 1, "Inlet 1: Add notes/key pairing (list)"},
        {false, 2, "Inlet 2: Reset (bang)"},
        {true, 0, "Outlet 0: Output notes (in sequence)"},
        {true, 1, "Outlet 1: Output velocity (in sequence)"},
    };
    Fixture f;
    for (const Case &c : cases) {
        EXPECT_EQ(f.p.assist("k", c.outlet, c.index), c.text);
        // The request also writes a console line, such as "assist k in 2 Inlet 2: Reset (bang)".
        // Taking the lines in each round leaves the next case only its own.
        EXPECT_EQ(f.p.takeLines(), Lines{"assist k " + std::string(c.outlet ? "out " : "in ") + std::to_string(c.index) + " " + c.text});
    }
    // ports the object does not have leave the text untouched
    for (long index : {-1L, 3L, LONG_MAX}) EXPECT_EQ(f.p.assist("k", false, index), "");
    for (long index : {-1L, 2L, LONG_MIN}) EXPECT_EQ(f.p.assist("k", true, index), "");
}

TEST(Keyledger, StoredCopiesKeepTypesAndMarkReleasedKeys) {
    Fixture f;
    f.send(1, "list 60 64 -1 48");
    f.send(0, "list 60");
    // Releasing 60 overwrites that key with -2 in place, so the pairing keeps its length and still
    // waits for 64.
    EXPECT_EQ(stored(f.p), Lines{"-2 64 -1 48"});

    f.send(1, "list 61.5 -1 foo 50");
    const t_keyledger *x = record(f.p);
    // These two checks are fatal because the lines below index into the second pairing.
    ASSERT_EQ(x->pairingCount, 2);
    ASSERT_EQ(x->pairingLens[1], 4);
    // The float is stored as it came; truncation happens only when the value is compared or sent.
    EXPECT_EQ(atom_gettype(x->pairings[1] + 0), A_FLOAT);
    EXPECT_EQ(atom_gettype(x->pairings[1] + 1), A_LONG);
    EXPECT_EQ(atom_gettype(x->pairings[1] + 2), A_SYM);
    // 61 matches the stored 61.5, which reads as 61, so the second pairing ends and only the first
    // remains.
    f.send(0, "int 61");
    EXPECT_EQ(stored(f.p), Lines{"-2 64 -1 48"});
}

TEST(Keyledger, ListWithoutSeparatorIsStoredAsKeysThenNotes) {
    Fixture f;
    f.send(1, "list 60 64");
    // The two atoms become five: both as keys, an added -1, and both again as notes.
    EXPECT_EQ(stored(f.p), Lines{"60 64 -1 60 64"});
    f.send(0, "int 60");
    // the released key is marked; the note it started is not touched
    EXPECT_EQ(stored(f.p), Lines{"-2 64 -1 60 64"});
}

TEST(Keyledger, LaterPairingsMoveDownInOrderWhenOneEnds) {
    Fixture f;
    for (const char *list : {"list 1 -1 10", "list 2 -1 20", "list 3 -1 30", "list 4 -1 40"}) f.send(1, list);
    // Removing the second of four moves 3 and 4 down one slot each, from indices 2 and 3 to 1 and
    // 2.
    EXPECT_EQ(f.send(0, "int 2"), off({20}));
    EXPECT_EQ(stored(f.p), (Lines{"1 -1 10", "3 -1 30", "4 -1 40"}));
    const t_keyledger *x = record(f.p);
    // Index 3 held the last pairing before the move and must be cleared, or its pointer would
    // stand in two slots.
    EXPECT_EQ(x->pairings[3], nullptr);
    EXPECT_EQ(x->pairingLens[3], 0);
}

TEST(Keyledger, FiftyPairingsFillTheStoreAndTheNextAddIsIgnored) {
    Fixture f;
    for (int k = 0; k < 50; ++k) {
        std::string note = std::to_string(k);
        // Key and note are the same number and differ between pairings, so every add is heard and
        // can be ended alone.
        EXPECT_EQ(f.send(1, "list " + note + " -1 " + note), on({k}));
    }
    // With all 50 slots taken, the list neither sounds nor posts anything, and the release of 100
    // below confirms that it was not stored.
    EXPECT_EQ(f.send(1, "list 100 -1 100"), nothing);
    EXPECT_EQ(record(f.p)->pairingCount, 50);
    EXPECT_EQ(f.send(0, "int 100"), nothing);

    // a pairing that ends makes room again
    EXPECT_EQ(f.send(0, "int 0"), off({0}));
    EXPECT_EQ(f.send(1, "list 100 -1 100"), on({100}));
    EXPECT_EQ(record(f.p)->pairingCount, 50);
    // The new pairing goes to the end, since the others moved down when the one for key 0 ended.
    EXPECT_EQ(stored(f.p).back(), "100 -1 100");
}

TEST(Keyledger, ResetIsPendingUntilTheNextList) {
    Fixture f;
    f.send(1, "list 60 -1 48");
    f.send(2, "bang");
    // The bang only sets the flag; the pairing is still in the store until a later message carries
    // the reset out.
    EXPECT_EQ(record(f.p)->resetPending, 1);
    EXPECT_EQ(f.send(1, "int 3"), wrongLength);
    EXPECT_EQ(record(f.p)->resetPending, 1);
    EXPECT_EQ(record(f.p)->pairingCount, 1);
    // An int on the remove inlet carries out the reset as a list does. 77 matches no key, yet the
    // store is emptied, and 48 gets no note-off.
    EXPECT_EQ(f.send(0, "int 77"), nothing);
    EXPECT_EQ(record(f.p)->resetPending, 0);
    EXPECT_EQ(record(f.p)->pairingCount, 0);
}

TEST(Keyledger, NoteOutletFedBackIntoTheRemoveInletReleasesInChain) {
    Fixture f;
    // The patch cord makes the object call itself: a note leaving outlet 0 arrives at the remove
    // inlet before the outer send has returned, so the store can change in the middle of an
    // output.
    f.p.connect("k", 0, "k", 0);
    // each note sent is at once a released key: 61 ends the pairing held by 61
    EXPECT_EQ(f.send(1, "list 60 -1 61"), on({61}));
    // The notes fed back while adding, 61 and then 62, match no key stored at that moment, so both
    // pairings survive.
    EXPECT_EQ(f.send(1, "list 61 -1 62"), on({62}));
    EXPECT_EQ(stored(f.p), (Lines{"60 -1 61", "61 -1 62"}));
    Lines chain = off({61});
    Lines second = off({62});
    chain.insert(chain.end(), second.begin(), second.end());
    // Releasing 60 sends 61 with velocity 0; that 61 comes back, ends the second pairing and sends
    // 62, which matches nothing and stops the chain.
    EXPECT_EQ(f.send(0, "int 60"), chain);
    EXPECT_EQ(stored(f.p), nothing);

    // a note-on that comes straight back as a release ends its own pairing
    Lines self = on({60});
    Lines selfOff = off({60});
    self.insert(self.end(), selfOff.begin(), selfOff.end());
    // The pairing has to be in the store before its note goes out, or the returning 60 would find
    // no key to release. The note-off returns as 60 too, but by then the pairing is gone and
    // nothing more is sent.
    EXPECT_EQ(f.send(1, "list 60 -1 60"), self);
    EXPECT_EQ(stored(f.p), nothing);
}

TEST(Keyledger, DrivesNoteoutWithVelocityOnTheColdInlet) {
    host::Patch p({PLUGIN_DIR});
    p.create("k", "Keyledger");
    p.create("n", "noteout");
    // Outlet 1 sends first and leaves the velocity waiting on inlet 1; the note on inlet 0 then
    // triggers noteout with it.
    p.connect("k", 1, "n", 1);
    p.connect("k", 0, "n", 0);
    // Drops the lines from creating the boxes.
    p.takeLines();
    p.send("k", 1, "list 60 -1 48 52 55");
    p.wait(10);
    p.send("k", 1, "list 62 -1 50 55");
    p.wait(10);
    p.send("k", 0, "list 60");
    p.wait(10);
    p.send("k", 0, "int 62");
    Lines notes;
    for (const std::string &line : p.takeLines())
        if (line.rfind("note ", 0) == 0) notes.push_back(line);
    // The three waits put the messages at 0, 10, 20 and 30. Note 55 is in both pairings, so it
    // sounds past the release of 60 at 20 and stops at 30.
    EXPECT_EQ(notes, (Lines{"note 0 55 127", "note 0 52 127", "note 0 48 127", "note 10 50 127", "note 20 52 0",
                            "note 20 48 0", "note 30 55 0", "note 30 50 0"}));
}

TEST(Keyledger, InstancesKeepStoresOfTheirOwn) {
    Fixture f;
    f.p.create("k2", "Keyledger");
    f.p.takeLines();
    f.send(1, "list 60 -1 48");
    f.p.send("k2", 1, "list 60 -1 48");
    EXPECT_EQ(f.p.takeLines(), (Lines{"out k2 1 int 127", "out k2 0 int 48"}));
    f.p.send("k2", 2, "bang");
    // The same key is held in both boxes and k2 has a reset pending, but k still sends its own
    // note-off.
    EXPECT_EQ(f.send(0, "int 60"), off({48}));
    EXPECT_EQ(record(f.p, "k2")->resetPending, 1);
    // The reset in k2 has not run yet, so its pairing is still counted.
    EXPECT_EQ(record(f.p, "k2")->pairingCount, 1);
}

TEST(Keyledger, ReleaseFreesEveryStoredPairing) {
    host::Patch p({PLUGIN_DIR});
    p.create("k", "Keyledger");
    // Four shapes of stored list: keys and notes, no separator, empty, and notes without keys.
    for (const char *list : {"list 60 -1 48", "list 61 62", "list", "list -1 1 2 3"}) p.send("k", 1, list);
    p.free("k");
    EXPECT_FALSE(p.has("k"));
    // a new box starts empty
    p.create("k", "Keyledger");
    EXPECT_EQ(record(p)->pairingCount, 0);
}

// Counts note lines without keeping them: long lists send many.
struct Counter {
    long noteOns = 0, noteOffs = 0, other = 0;
    void attach(host::Patch &p) {
        // The callback holds this, so the Counter must stay at its address while messages are
        // sent. Every note is counted by its velocity line, the matching outlet 0 line is skipped,
        // and anything else, such as an error or a post, lands in other. The texts name box k, so
        // other boxes would count as other.
        p.onLine([this](const std::string &line) {
            if (line == "out k 1 int 127")
                ++noteOns;
            else if (line == "out k 1 int 0")
                ++noteOffs;
            else if (line.rfind("out k 0 int ", 0) != 0)
                ++other;
        });
    }
};

// A non-empty head must begin with a space: longList(" 1 -1", 1000, 3) gives "list 1 -1 1000 1001
// 1002".
std::string longList(const std::string &head, long first, long count) {
    std::string s = "list" + head;
    for (long k = 0; k < count; ++k) s += " " + std::to_string(first + k);
    return s;
}

TEST(Keyledger, LongPairingListsStayCheap) {
    Fixture f;
    Counter c;
    c.attach(f.p);
    // Comparing 20000 new notes one by one with 20000 held ones would take 400 million
    // comparisons.
    const long n = 20000;
    f.p.send("k", 1, longList(" 1 -1", 1000, n));
    EXPECT_EQ(c.noteOns, n);
    f.p.send("k", 1, longList(" 2 -1", 1000, n));  // every note sounds already
    EXPECT_EQ(c.noteOns, n);
    // All the notes of key 1 are also held by key 2, so ending the first pairing sends nothing.
    f.p.send("k", 0, "int 1");
    EXPECT_EQ(c.noteOffs, 0);
    f.p.send("k", 0, "int 2");
    EXPECT_EQ(c.noteOffs, n);

    // a list without separator: as many keys as notes
    f.p.send("k", 1, longList("", 0, n));
    // The counters run on through the test, so the second batch of n brings each total to 2 * n.
    EXPECT_EQ(c.noteOns, 2 * n);
    f.p.send("k", 0, longList("", 0, n));
    EXPECT_EQ(c.noteOffs, 2 * n);
    EXPECT_EQ(c.other, 0);
}

TEST(Keyledger, LongReleaseListsAgainstAFullStore) {
    Fixture f;
    Counter c;
    c.attach(f.p);
    const long keys = 2000;
    // Pairing k gets the keys from k * 2000 to k * 2000 + 1999 and the single note k: pairing 1
    // has keys 2000 to 3999 and note 1. No key occurs twice among the 100000.
    for (long k = 0; k < 50; ++k) f.p.send("k", 1, longList("", k * keys, keys) + " -1 " + std::to_string(k));
    EXPECT_EQ(c.noteOns, 50);
    // releases every key but the last of each pairing, then the rest
    std::string most = "list";
    for (long k = 0; k < 50 * keys; ++k)
        if (k % keys != keys - 1) most += " " + std::to_string(k);
    // 99950 releases in one message leave each pairing with one unreleased key, so none may end
    // yet.
    f.p.send("k", 0, most);
    EXPECT_EQ(c.noteOffs, 0);
    std::string rest = "list";
    // The keys left over are 1999, 3999 and so on up to 99999.
    for (long k = 0; k < 50; ++k) rest += " " + std::to_string(k * keys + keys - 1);
    // One message ends all 50 pairings, so the store shrinks to nothing while a single list is
    // handled.
    f.p.send("k", 0, rest);
    EXPECT_EQ(c.noteOffs, 50);
    EXPECT_EQ(record(f.p)->pairingCount, 0);
}

}  // namespace
