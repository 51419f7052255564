// The band changed while it plays: reloaded from its own notes, a rhythm
// made shorter, a tempo change, registers; and a randomized model test that
// changes every setting between ticks and from inside its own outlets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "band.h"

namespace {

using ensemble::Band;
using ensemble::Settings;

struct Note {
    int module;
    int32_t pitch, velocity;
};

// Every C-major note from 0 to 127, as a scale note list (header 0 first).
std::vector<int32_t> cMajor() {
    std::vector<int32_t> v{0};
    for (int32_t p = 0; p < 128; ++p)
        if (std::set<int>{0, 2, 4, 5, 7, 9, 11}.count(p % 12)) v.push_back(p);
    return v;
}

// A module that plays a pattern of a few dozen values on every tick.
void playing(Settings &s) {
    s.enable = 1;
    s.patLen = 8;
    s.seqLen = 4;
    s.seqStart = 5;
    s.nMult = 1;
    s.k = 3.7;
    s.x0 = 0.2;
    s.mult = 10;
    s.dupX0 = {0, 0.1};
    s.dupTrans = {0, 3};
    s.mainNotes = cMajor();
    s.subNotes = cMajor();
    s.noteDuration = 100;
}

int onsets(const std::vector<Note> &notes, int m) {
    return static_cast<int>(std::count_if(notes.begin(), notes.end(), [m](const Note &n) { return n.module == m && n.velocity > 0; }));
}

// A note of the module's that reloads the module in the middle of its chord:
// the chord was read before it was sent, so nothing reads past the emptied
// list and the chord's notes are the old list's.
TEST(Band, AReloadFromItsOwnNotesInTheMiddleOfAChordIsSafe) {
    std::vector<Note> notes;
    Band *self = nullptr;
    Band band([&](int m, int32_t p, int32_t v) {
        notes.push_back({m, p, v});
        if (v > 0 && notes.size() == 1) {
            self->settings(0).patLen = 0;  // an empty pattern: no notes at all
            EXPECT_TRUE(self->load(0));
        }
    });
    self = &band;
    playing(band.settings(0));
    band.settings(0).chordSize = 4;
    ASSERT_TRUE(band.load(0));
    std::vector<int32_t> list = band.module(0).notes;
    band.tick();
    EXPECT_TRUE(band.module(0).notes.empty());
    ASSERT_GE(onsets(notes, 0), 2);
    for (const auto &n : notes) EXPECT_NE(std::find(list.begin(), list.end(), n.pitch), list.end()) << n.pitch;
    for (int i = 0; i < 8; ++i) band.tick();
    band.panic();
    EXPECT_EQ(onsets(notes, 0) * 2, static_cast<int>(notes.size())) << "every note-on closed, nothing more played";
}

TEST(Band, ARhythmMadeShorterWhilePlayingGoesOnFromItsStart) {
    std::vector<Note> notes;
    Band band([&](int m, int32_t p, int32_t v) { notes.push_back({m, p, v}); });
    playing(band.settings(0));
    band.settings(0).triggerType = 1;
    band.settings(0).rythm = {1, 0, 1, 0, 1, 0, 1, 0};
    ASSERT_TRUE(band.load(0));
    for (int i = 0; i < 5; ++i) band.tick();
    EXPECT_EQ(onsets(notes, 0), 3);
    band.settings(0).rythm = {0, 1};  // shorter than the position, no Banger
    for (int i = 0; i < 4; ++i) band.tick();
    EXPECT_EQ(onsets(notes, 0), 5);  // 0 1 0 1 from the rhythm's start
}

// Time keeps the length it passed at: after a long stretch at tempo 0 and a
// change to tempo 12, a follower still hears each new note of its source.
TEST(Band, AFollowerKeepsPlayingAfterATempoChange) {
    for (bool slowFirst : {false, true}) {
        std::vector<Note> notes;
        Band band([&](int m, int32_t p, int32_t v) { notes.push_back({m, p, v}); });
        playing(band.settings(0));
        playing(band.settings(1));
        band.settings(1).inputType = 2;  // follows module 0
        band.settings(1).triggerType = 2;
        band.routingChanged();
        ASSERT_EQ(band.sourceOf(1), 0);
        ASSERT_TRUE(band.load(0));
        ASSERT_TRUE(band.load(1));
        if (slowFirst) {
            band.setTempo(0);
            for (int i = 0; i < 400; ++i) band.tick();
        }
        band.setTempo(12);
        notes.clear();
        for (int i = 0; i < 32; ++i) band.tick();
        EXPECT_GT(onsets(notes, 0), 0);
        EXPECT_EQ(onsets(notes, 1), onsets(notes, 0)) << (slowFirst ? "after 400 ticks at tempo 0" : "fresh");
    }
}

// A register folds every note into it by whole octaves: the pitch class stays.
TEST(Band, ARegisterFoldsNotesByOctavesAndIsRefusedWhenNarrowerThanAnOctave) {
    Band band([](int, int32_t, int32_t) {});
    ASSERT_TRUE(band.setRegister(3, 28, 60));
    struct Case {
        int32_t fitted, trans, want;
    } cases[] = {{10, 0, 34}, {28, 0, 28}, {60, 0, 60}, {61, 0, 49}, {127, 0, 55}, {0, 0, 36}, {72, 5, 53}, {2000000000, 0, 52}};
    for (const auto &c : cases) {
        band.settings(3).keyboardTrans = c.trans;
        EXPECT_EQ(band.sounded(3, c.fitted), c.want) << c.fitted;
    }
    EXPECT_EQ(band.sounded(3, ensemble::kRest), ensemble::kRest);
    for (auto [low, high] : {std::pair{40, 50}, {-1, 60}, {100, 128}, {60, 40}}) EXPECT_FALSE(band.setRegister(3, low, high));
    EXPECT_EQ(band.settings(3).low, 28);
    band.clearRegister(3);
    band.settings(3).keyboardTrans = 9;
    EXPECT_EQ(band.sounded(3, 127), 127);  // no register: clamped as before
    EXPECT_EQ(band.sounded(3, -50), 0);
}

// A model test: random changes of every setting, between ticks and from
// inside the band's own outlets, against what must always hold — pitches and
// velocities in range, a note-off only for a sounding note, every note-on
// closed by a panic, and each note from its module's fitted list.
TEST(Band, RandomChangesWhilePlayingKeepEveryPromise) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        Band *self = nullptr;
        std::multiset<std::pair<int, int32_t>> sounding;
        bool changedInside[ensemble::kModules] = {};
        int depth = 0;
        bool closing = false;

        auto change = [&](int m) {
            Settings &s = self->settings(m);
            switch (pick(0, 17)) {
            case 0: s.patLen = pick(-2, 40); break;
            case 1: s.seqLen = pick(-1, 8); break;
            case 2: {
                const int len = pick(0, 6), value = pick(0, 3);
                s.rythm.resize(static_cast<size_t>(len), value);
                break;
            }
            case 3: s.chordSize = pick(-1, 20); break;
            case 4: s.triggerType = pick(-1, 3); break;
            case 5: s.inputType = pick(-1, 14); self->routingChanged(); break;
            case 6: s.beatLen = pick(-1, 5); break;
            case 7: s.enforceTiming = pick(0, 1); s.enforcedLen = pick(-1, 50); break;
            case 8: s.startPoint = pick(-100, 100); break;
            case 9: s.keyboardTrans = pick(-200, 200); break;
            case 10: s.mainNotes = pick(0, 3) == 0 ? std::vector<int32_t>{} : cMajor(); break;
            case 11: s.enable = pick(0, 1); break;
            case 12: {
                // drawn in order: arguments are evaluated in no fixed order
                const int low = pick(-5, 100), high = pick(20, 130);
                self->setRegister(m, low, high);
                break;
            }
            case 13: self->setTempo(pick(-3, 14)); break;
            case 14: {
                const int pitch = pick(30, 90), velocity = pick(0, 1) * 100;
                self->key(pitch, velocity);
                break;
            }
            case 15: self->setPatchKey(pick(0, 127)); break;
            case 16: s.noteDuration = pick(0, 2000); break;
            default: self->load(m); break;
            }
        };
        Band band([&](int m, int32_t p, int32_t v) {
            ASSERT_GE(p, 0);
            ASSERT_LE(p, 127);
            if (v > 0) {
                ASSERT_LE(v, 127);
                if (!changedInside[m]) {
                    const auto &list = self->module(m).notes;
                    bool found = false;
                    for (int32_t n : list) found = found || self->sounded(m, n) == p;
                    ASSERT_TRUE(found) << "module " << m << " pitch " << p;
                }
                sounding.insert({m, p});
            } else {
                auto it = sounding.find({m, p});
                ASSERT_NE(it, sounding.end()) << "a note-off for a pitch not sounding: module " << m << " pitch " << p;
                sounding.erase(it);
            }
            // now and then, a chain of the patch sends something back in
            // (not while the last panic closes everything)
            if (!closing && depth < 3 && pick(0, 9) == 0) {
                ++depth;
                int target = pick(0, 2) == 0 ? m : pick(0, 2);
                // a key or a tempo refits others too: their lists are checked again next time
                std::fill(std::begin(changedInside), std::end(changedInside), true);
                change(target);
                if (pick(0, 3) == 0) self->load(target);
                if (pick(0, 5) == 0) self->tick();
                --depth;
            }
        });
        self = &band;
        for (int m = 0; m < 3; ++m) {
            playing(band.settings(m));
            band.settings(m).chordSize = pick(1, 4);
            band.load(m);
        }
        for (int op = 0; op < 600; ++op) {
            std::fill(std::begin(changedInside), std::end(changedInside), false);
            if (pick(0, 3) == 0)
                change(pick(0, 2));
            else
                band.tick();
            ASSERT_FALSE(testing::Test::HasFatalFailure()) << "seed " << seed << " op " << op;
        }
        closing = true;
        band.panic();
        EXPECT_TRUE(sounding.empty()) << "seed " << seed;
    }
}

}  // namespace

namespace {

// The wiring as docs/ensemble.md writes it: InputType t >= 2 follows module
// (t - 2) mod 11, skipping itself; a module whose chain of sources comes
// back to it is in a cycle and plays over the patch key.
TEST(Band, InputTypeNamesTheSourceModuleAndCyclesAreFound) {
    Band band([](int, int32_t, int32_t) {});
    for (int m = 0; m < ensemble::kModules; ++m)
        for (int32_t t = -1; t < 40; ++t) {
            band.settings(m).inputType = t;
            band.routingChanged();
            int want = -1;
            if (t >= 2) {
                const int k = (t - 2) % 11;
                want = k >= m ? k + 1 : k;
            }
            ASSERT_EQ(band.sourceOf(m), want) << "module " << m << " InputType " << t;
            ASSERT_NE(band.sourceOf(m), m);
        }
    for (int m = 0; m < ensemble::kModules; ++m) band.settings(m).inputType = 0;
    // 0 follows 1 (t = 2: (0) skips 0 → 1), 1 follows 2 (t = 3: 1 → 2), 2 follows 0 (t = 2): a cycle of three;
    // 3 follows 0 (t = 2) and is outside it
    band.settings(0).inputType = 2;
    band.settings(1).inputType = 3;
    band.settings(2).inputType = 2;
    band.settings(3).inputType = 2;
    band.routingChanged();
    EXPECT_EQ(band.sourceOf(0), 1);
    EXPECT_EQ(band.sourceOf(1), 2);
    EXPECT_EQ(band.sourceOf(2), 0);
    EXPECT_EQ(band.sourceOf(3), 0);
    for (int m = 0; m < 3; ++m) EXPECT_TRUE(band.inCycle(m)) << m;
    for (int m = 3; m < ensemble::kModules; ++m) EXPECT_FALSE(band.inCycle(m)) << m;
}

}  // namespace
