// The Ensemble through patchrun: its fixed point (a module plays exactly
// what a Chaoticon and a Tonefold with the same settings send), every bred
// setting heard, the tempo, and bad input.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "params.h"
#include "run_patchrun.h"

namespace {

using testing_support::runPatchrun;
using Ints = std::vector<int64_t>;

const char *kHead =
    "obj breeder Evolvarium\nobj ear Auditioner\nconnect ear 1 breeder 0\nconnect breeder 0 ear 0\n"
    "send breeder 0 Generate\n";

Ints intsAfter(const std::string &line, size_t skip) {
    std::istringstream in(line);
    std::string word;
    for (size_t i = 0; i < skip && in >> word; ++i) {
    }
    Ints v;
    for (int64_t n; in >> n;) v.push_back(n);
    return v;
}

std::string mod(const char *group, int m, const char *field = nullptr) {
    std::string s = std::string("PlayModule::") + group + "[" + std::to_string(m) + "]";
    return field ? s + "::" + field : s;
}

// The pitches module m starts, in order (note-ons only).
Ints played(const std::vector<std::string> &lines, int m) {
    Ints out;
    std::string prefix = "out band " + std::to_string(m) + " list ";
    for (const auto &l : lines)
        if (l.starts_with(prefix)) {
            Ints pv = intsAfter(l, 4);
            if (pv.size() == 2 && pv[1] > 0) out.push_back(pv[0]);
        }
    return out;
}

// The settings that make a module play its sequence plainly: every tick one
// note, from the first, over the patch's key.
std::string plain(int m) {
    std::string s;
    const std::pair<std::string, int> sets[] = {
        {mod("NoteTrigger", m, "TriggerType"), 0}, {mod("NoteTrigger", m, "ChordSize"), 1},
        {mod("BeatLen", m), 1},                     {mod("NoteTrigger", m, "EnforceTiming"), 0},
        {mod("NoteTrigger", m, "StartPoint"), 0},   {mod("NoteTrigger", m, "KeyboardTrans"), 0},
        {mod("InputType", m), 0},                   {mod("EnableModule", m), 1}};
    for (const auto &[name, value] : sets) s += "send ear 0 set " + name + " " + std::to_string(value) + "\n";
    return s;
}

// With the plain settings a module plays exactly the note list that a
// Chaoticon and a Tonefold fed the same settings send, one note a tick from
// the first, wrapping: compared over a table of generated solutions. Where
// the Tonefold sends its "no note" 20 the module rests; a 20 the main scale
// really holds may sound.
TEST(Ensemble, APlainModulePlaysWhatChaoticonAndTonefoldSend) {
    int compared = 0;
    for (int seed : {1, 2, 3, 4, 5})
        for (int sol : {0, 6})
            for (int m : {0, 5, 11}) {
                const std::string what = "seed " + std::to_string(seed) + " solution " + std::to_string(sol) + " module " +
                                         std::to_string(m);
                std::string ticks;
                // an assist line closes each tick, so a rest shows as a tick without a note
                for (int i = 0; i < 400; ++i) ticks += "send band 1 bang\nassist band in 0\n";
                auto band = runPatchrun(std::string(kHead) + "obj band Ensemble\nconnect ear 0 band 0\nsend ear 0 load " +
                                            std::to_string(sol) + "\n" + plain(m) + ticks,
                                        "--seed " + std::to_string(seed) + " --print out,assist");
                ASSERT_EQ(band.status, 0) << what << band.err;
                // the main scale's notes per octave, as the Ensemble counts them
                Ints mainNotes;
                for (const auto &l : band.lines)
                    if (l.starts_with("out ear 0 " + mod("MainScale", m, "Notes") + " ")) mainNotes = intsAfter(l, 4);
                int perOctave = 0;
                for (size_t i = 1; i < mainNotes.size(); ++i) perOctave += mainNotes[i] >= 0 && mainNotes[i] < 12;

                std::string pg = mod("PatternGen", m);
                std::string reference = std::string("obj pattern route ") + pg + "::PatLen " + pg + "::SeqStart " + pg +
                                        "::SeqLen " + pg + "::NMult " + pg + "::K " + pg + "::X0 " + pg + "::KIncrement " +
                                        pg + "::DupX0 " + pg + "::DupTrans " + pg + "::Mult " + pg + "::Banger\n" +
                                        "obj chaos Chaoticon\nconnect ear 0 pattern 0\n";
                for (int k = 0; k < 10; ++k)
                    reference += "connect pattern " + std::to_string(k) + " chaos " + std::to_string(k) + "\n";
                reference += "connect pattern 10 chaos 0\nobj scales route " + mod("MainScale", m, "Notes") + " " +
                             mod("NoteTrigger", m, "SubScale::Notes") + " " + mod("NoteTrigger", m, "OctaveRange") +
                             "\nobj fit Tonefold\nconnect ear 0 scales 0\nconnect scales 0 fit 2\nconnect scales 1 fit 3\n"
                             "connect scales 2 fit 5\nconnect chaos 0 fit 0\nsend fit 4 int " +
                             std::to_string(perOctave) + "\nsend fit 1 int 60\n";
                auto ref = runPatchrun(std::string(kHead) + reference + "send ear 0 load " + std::to_string(sol) + "\n",
                                       "--seed " + std::to_string(seed) + " --print out");
                ASSERT_EQ(ref.status, 0) << what << ref.err;
                Ints expected;
                for (const auto &l : ref.lines)
                    if (l.starts_with("out fit 0 list ")) expected = intsAfter(l, 4);
                ASSERT_FALSE(expected.empty()) << what;
                const bool holds20 = std::find(mainNotes.begin() + (mainNotes.empty() ? 0 : 1), mainNotes.end(), 20) != mainNotes.end();
                std::vector<Ints> perTick(1);
                const std::string notePrefix = "out band " + std::to_string(m) + " list ";
                for (const auto &l : band.lines) {
                    if (l.starts_with("assist band in 0")) perTick.emplace_back();
                    if (!l.starts_with(notePrefix)) continue;
                    Ints pv = intsAfter(l, 4);
                    if (pv.size() == 2 && pv[1] > 0) perTick.back().push_back(pv[0]);
                }
                ASSERT_EQ(perTick.size(), 401u) << what;
                for (size_t i = 0; i < 400; ++i) {
                    const int64_t want = expected[i % expected.size()];
                    if (want == 20 && (perTick[i].empty() || !holds20)) {
                        ASSERT_TRUE(perTick[i].empty()) << what << " tick " << i << ": the fit's 20 is no note";
                        continue;
                    }
                    ASSERT_EQ(perTick[i], Ints{std::clamp<int64_t>(want, 0, 127)}) << what << " tick " << i;
                }
                ++compared;
            }
    EXPECT_EQ(compared, 30);
}

// Two bars of a generated module made plain, then the case's own messages,
// played from a clock at the solution's tempo; the note lines (with their
// times and channels) are what is heard.
std::vector<std::string> heard(const std::string &settings, const std::string &keys = "") {
    std::string script = std::string(kHead) +
                         "obj band Ensemble\nconnect ear 0 band 0\nobj clock metro 125\nconnect band 12 clock 1\n"
                         "connect clock 0 band 1\nobj a noteout 1\nobj b noteout 2\nconnect band 0 a 0\nconnect band 1 b 0\n"
                         "send ear 0 load 0\n" +
                         plain(0) + settings + "send clock 0 bang\n" + keys + "wait 4000\nsend clock 0 stop\n";
    auto r = runPatchrun(script, "--seed 1 --print note,post");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> notes;
    for (const auto &l : r.lines) {
        EXPECT_FALSE(l.starts_with("post Ensemble:")) << l;
        if (l.starts_with("note ")) notes.push_back(l);
    }
    return notes;
}

std::string set(const std::string &name, const std::string &value) { return "send ear 0 set " + name + " " + value + "\n"; }

// Every setting that Generate or NextGen changes is heard: two values give
// different notes or timing (LockModule only steers breeding).
TEST(Ensemble, EverySettingIsHeard) {
    const std::string pg = mod("PatternGen", 0), nt = mod("NoteTrigger", 0);
    const std::string rhythm = set(nt + "::TriggerType", "1") + set(pg + "::RythmLen", "4");
    const std::string keyboard = set(mod("InputType", 0), "1");
    // keys pressed during the bars: 64 at once, 67 and 72 a bar later
    const std::string keys = "send band 2 list 64 100\nwait 2000\nsend band 2 list 67 100\nsend band 2 list 72 100\n";
    // module 1 plays plainly too, and module 0 follows it
    const std::string follow = plain(1) + set(mod("InputType", 0), "2");
    struct Case {
        const char *setting;
        std::string context, a, b, keys;
    } cases[] = {
        {"EnableModule", "", set(mod("EnableModule", 0), "0"), set(mod("EnableModule", 0), "1"), ""},
        {"BeatLen", "", set(mod("BeatLen", 0), "1"), set(mod("BeatLen", 0), "2"), ""},
        {"TriggerType", set(pg + "::RythmLen", "6") + set(pg + "::Rythm", "1 0 2 0 0 1"), set(nt + "::TriggerType", "0"), set(nt + "::TriggerType", "1"), ""},
        {"TriggerType 2 (on the input's notes)", keyboard, set(nt + "::TriggerType", "0"), set(nt + "::TriggerType", "2"), keys},
        {"Rythm", rhythm, set(pg + "::Rythm", "1 0 1 0"), set(pg + "::Rythm", "1 1 0 3"), ""},
        {"Retrigger", keyboard, set(nt + "::Retrigger", "0"), set(nt + "::Retrigger", "1"), keys},
        {"ChordSize", "", set(nt + "::ChordSize", "1"), set(nt + "::ChordSize", "3"), ""},
        {"EnforceTiming", set(nt + "::EnforcedLen", "2"), set(nt + "::EnforceTiming", "0"), set(nt + "::EnforceTiming", "1"), ""},
        {"EnforcedLen", set(nt + "::EnforceTiming", "1"), set(nt + "::EnforcedLen", "2"), set(nt + "::EnforcedLen", "3"), ""},
        {"StartPoint", "", set(nt + "::StartPoint", "0"), set(nt + "::StartPoint", "3"), ""},
        {"NoteDuration", "", set(nt + "::NoteDuration", "120"), set(nt + "::NoteDuration", "600"), ""},
        {"KeyboardTrans", "", set(nt + "::KeyboardTrans", "0"), set(nt + "::KeyboardTrans", "5"), ""},
        {"OctaveRange", keyboard, set(nt + "::OctaveRange", "1"), set(nt + "::OctaveRange", "4"), "send band 2 list 64 100\nsend band 2 list 91 100\n"},
        {"InputType (keyboard)", "", set(mod("InputType", 0), "0"), keyboard, keys},
        {"InputType (a source module)", plain(1), set(mod("InputType", 0), "0"), set(mod("InputType", 0), "2"), ""},
        {"ThreshTime", follow, set(mod("DataInput", 0, "ThreshTime"), "30"), set(mod("DataInput", 0, "ThreshTime"), "1000"), ""},
        {"PatLen", "", set(pg + "::PatLen", "4"), set(pg + "::PatLen", "9"), ""},
        {"SeqLen", set(pg + "::PatLen", "12"), set(pg + "::SeqLen", "1"), set(pg + "::SeqLen", "6"), ""},
        {"SeqStart", "", set(pg + "::SeqStart", "5"), set(pg + "::SeqStart", "40"), ""},
        {"NMult", "", set(pg + "::NMult", "1"), set(pg + "::NMult", "3"), ""},
        {"X0", "", set(pg + "::X0", "0.1"), set(pg + "::X0", "0.7"), ""},
        {"K", "", set(pg + "::K", "3.6"), set(pg + "::K", "3.95"), ""},
        {"KIncrement", set(pg + "::PatLen", "12") + set(pg + "::SeqLen", "2"), set(pg + "::KIncrement", "0.0"),
         set(pg + "::KIncrement", "200.0"), ""},
        {"Mult", "", set(pg + "::Mult", "4.0"), set(pg + "::Mult", "30.0"), ""},
        {"Duplicates", "", set(pg + "::Duplicates", "1") + set(pg + "::DupX0", "0.0") + set(pg + "::DupTrans", "0"),
         set(pg + "::Duplicates", "2") + set(pg + "::DupX0", "0.0 0.4") + set(pg + "::DupTrans", "0 0"), ""},
        {"DupX0", set(pg + "::Duplicates", "2") + set(pg + "::DupTrans", "0 0"), set(pg + "::DupX0", "0.0 0.0"),
         set(pg + "::DupX0", "0.0 0.4"), ""},
        {"DupTrans", set(pg + "::Duplicates", "2") + set(pg + "::DupX0", "0.0 0.4"), set(pg + "::DupTrans", "0 0"),
         set(pg + "::DupTrans", "0 5"), ""},
        {"MainScale", "", set(mod("MainScale", 0, "Scale"), "12 100 14 100 16 100 17 100 19 100 21 100 23 100"),
         set(mod("MainScale", 0, "Scale"), "12 100 14 100 15 100 17 100 19 100 20 100 22 100"), ""},
        {"SubScale", "", set(nt + "::SubScale::Scale", "12 100 16 100 19 100"), set(nt + "::SubScale::Scale", "12 100 15 100 19 100 22 100"), ""},
        {"Tempo", "", set("TempoPanel::Tempo", "4"), set("TempoPanel::Tempo", "6"), ""},
    };
    for (const auto &c : cases) {
        auto a = heard(c.context + c.a, c.keys);
        auto b = heard(c.context + c.b, c.keys);
        EXPECT_NE(a, b) << c.setting;
        EXPECT_FALSE(a.empty() && b.empty()) << c.setting;
    }
    // the table above covers every row of the parameter table that the
    // patch can send, but those that are no sound: the rating, LockModule
    // (breeding only), RythmLen (the Rythm carries its length), and the two
    // splits, which Generate sets to 0 and NextGen leaves
    std::set<std::string> covered = {"Rating", "LockModule", "RythmLen", "ScaleSplit", "StepNoSplit"};
    for (const auto &c : cases) covered.insert(std::string(c.setting).substr(0, std::string(c.setting).find(' ')));
    for (int32_t row = 0; row < paramsLen; ++row) {
        if (!params[row].inName) continue;
        std::string name = params[row].inName;
        if (name.ends_with("::Scale")) name.resize(name.size() - 7);
        name = name.substr(name.rfind("::") + 2);
        if (const size_t at = name.find('['); at != std::string::npos) name.resize(at);
        EXPECT_TRUE(covered.count(name)) << params[row].inName << " is in the parameter table but not in this test";
    }
}

// The tempo value sets the tick interval (a sixteenth): 4 is 120 BPM; values
// beyond the table are clamped into it.
TEST(Ensemble, TheTempoSendsTheTickInterval) {
    auto r = runPatchrun(
        "obj band Ensemble\nsend band 0 TempoPanel::Tempo 4\nsend band 0 TempoPanel::Tempo 0\n"
        "send band 0 TempoPanel::Tempo 12\nsend band 0 TempoPanel::Tempo 99\nsend band 0 TempoPanel::Tempo -3\n",
        "--print out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines, (std::vector<std::string>{"out band 12 float 125.0", "out band 12 float 250.0", "out band 12 float 62.5",
                                                 "out band 12 float 62.5", "out band 12 float 250.0"}));
}

// Nothing can crash it or stall a tick: values out of range are clamped, a
// partial solution plays what it has, a pattern too large is refused with
// one line, names it does not use are ignored without a word.
TEST(Ensemble, BadInputIsClampedRefusedOrIgnored) {
    const std::string pg = "PlayModule::PatternGen[0]::";
    std::string script = "obj band Ensemble\n";
    // a partial module: a pattern but no scales has no notes (the Tonefold's
    // 20s): it rests
    script += "send band 0 " + pg + "PatLen 4\nsend band 0 " + pg + "SeqLen 2\nsend band 0 " + pg + "SeqStart 5\n" +
              "send band 0 " + pg + "NMult 1\nsend band 0 " + pg + "K 3.7\nsend band 0 " + pg + "X0 0.2\n" +
              "send band 0 " + pg + "Mult 10.0\nsend band 0 " + pg + "DupX0 0.0\nsend band 0 " + pg + "DupTrans 0\n" +
              "send band 0 PlayModule::EnableModule[0] 1\nsend band 0 PlayModule::BeatLen[0] -5\n" +
              "send band 0 PlayModule::NoteTrigger[0]::ChordSize 1000000\n" +
              "send band 0 PlayModule::NoteTrigger[0]::NoteDuration nan\n" +
              "send band 0 PlayModule::NoteTrigger[0]::KeyboardTrans 9223372036854775807\n" +
              "send band 0 PlayModule::NoteTrigger[0]::StartPoint -7\n" + "send band 0 " + pg + "Banger\n" +
              "send band 0 PlayModule::Nothing[3] 1\nsend band 0 PlayModule::BeatLen[99] 2\nsend band 0 foo\n" +
              "send band 1 bang\n";
    // a pattern far too large for one message: refused, the module plays on
    script += "send band 0 " + pg + "PatLen 2000000000\nsend band 0 " + pg + "Banger\nsend band 1 bang\n";
    auto r = runPatchrun(script, "--print out,post");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    for (const auto &l : r.lines)
        if (!l.starts_with("post ") || l.starts_with("post Ensemble:")) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"post Ensemble: module 0: pattern too long or too slow; it plays what it had"}));
}

}  // namespace

namespace {

// A register keeps the line's pitch classes and moves each note by whole
// octaves into it; a bad range is refused with one line and changes nothing.
TEST(Ensemble, ARangeFoldsTheModuleIntoItsRegister) {
    std::string ticks;
    for (int i = 0; i < 64; ++i) ticks += "send band 1 bang\n";
    const std::string head = std::string(kHead) + "obj band Ensemble\nconnect ear 0 band 0\nsend ear 0 load 0\n" + plain(0);
    auto free = runPatchrun(head + ticks, "--seed 3 --print out");
    auto bass = runPatchrun(head + "send band 0 range 0 28 60\nsend band 0 range 0 50 55\nsend band 0 range 12 0 127\n" + ticks,
                            "--seed 3 --print out,post");
    ASSERT_EQ(free.status, 0) << free.err;
    ASSERT_EQ(bass.status, 0) << bass.err;
    Ints a = played(free.lines, 0), b = played(bass.lines, 0);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i] % 12, b[i] % 12) << i;
        EXPECT_TRUE(b[i] >= 28 && b[i] <= 60) << b[i];
        EXPECT_EQ((a[i] - b[i]) % 12, 0);
    }
    std::vector<std::string> posts;
    for (const auto &l : bass.lines)
        if (l.starts_with("post Ensemble:")) posts.push_back(l);
    EXPECT_EQ(posts, (std::vector<std::string>{
                         "post Ensemble: module 0: a range is a low and a high pitch within 0 ... 127, an octave apart or more",
                         "post Ensemble: range takes a module 0 ... 11, then a low and a high pitch (or none to clear it)"}));

    // a home two octaves down: the line keeps its shape lower in the
    // register, where folding alone would crowd it into the top octave
    auto home = runPatchrun(head + "send band 0 range 0 28 60 -2\nsend band 0 range 0 28 60 11\nsend band 0 range 0 28 60 0.5\n" +
                                ticks,
                            "--seed 3 --print out,post");
    ASSERT_EQ(home.status, 0) << home.err;
    Ints c = played(home.lines, 0);
    ASSERT_EQ(c.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(c[i] >= 28 && c[i] <= 60) << c[i];
        const int moved = a[i] - 24;
        EXPECT_EQ(c[i], moved >= 28 && moved <= 60 ? moved : b[i]) << i;
    }
    posts.clear();
    for (const auto &l : home.lines)
        if (l.starts_with("post Ensemble:")) posts.push_back(l);
    const std::string octaves = "post Ensemble: module 0: a range moves its notes by a whole number of octaves, -10 ... 10";
    EXPECT_EQ(posts, (std::vector<std::string>{octaves, octaves}));
}

// Transposition and chord size out of range are clamped: a chord of 16 of
// one pitch moved up 127 sounds once, clamped to 127, as soft as a chord.
TEST(Ensemble, AHugeTranspositionAndChordAreClamped) {
    std::string script = std::string(kHead) + "obj band Ensemble\nconnect ear 0 band 0\nsend ear 0 load 0\n" + plain(0) +
                         "send ear 0 set PlayModule::NoteTrigger[0]::ChordSize 1000000\n"
                         "send ear 0 set PlayModule::NoteTrigger[0]::KeyboardTrans 9223372036854775807\n"
                         "send band 1 bang\n";
    auto r = runPatchrun(script, "--seed 3 --print out");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> notes;
    for (const auto &l : r.lines)
        if (l.starts_with("out band 0 ")) notes.push_back(l);
    EXPECT_EQ(notes, (std::vector<std::string>{"out band 0 list 127 25"}));
}

}  // namespace
