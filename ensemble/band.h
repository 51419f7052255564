// The band: twelve modules that play one solution, tick by tick. Plain C++
// with no host: the object feeds it settings, ticks and keys, and it hands
// every note to a callback. Each module's notes are the pattern a Chaoticon
// computes from the module's PatternGen settings, fitted as a Tonefold fits
// it to the module's scales, octave range and held keys; the NoteTrigger
// settings decide when and how they sound.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "numeric.h"
#include "pattern.h"
#include "sizes.h"

namespace ensemble {

constexpr int kModules = NUM_MODULES;
// Values are clamped into these ranges (docs/ensemble.md).
constexpr int32_t kMaxBeatLen = 64;
constexpr int32_t kMaxChordSize = 16;
constexpr int32_t kMaxNoteDuration = 60000;  // ms
constexpr int32_t kMaxThreshTime = 60000;    // ms
constexpr int32_t kMaxRythmValue = 64;       // steps
constexpr int32_t kMaxTempo = 12;
constexpr int32_t kDefaultKey = 60;
// The most work one pattern may take (map steps of both fits and the pattern,
// as a Chaoticon counts them) and the most values it may have.
constexpr int64_t kMaxPatternSteps = pattern::kMaxUpdateSteps;
constexpr int64_t kMaxPatternValues = pattern::kMaxValues;
// a list arrives in one message, which holds at most this many atoms
constexpr int32_t kMaxListLen = MESSAGE_MAX_ATOMS;
// Where the fit has no note (a position outside the main list, missing
// data): the module rests there rather than sounding the fit's stand-in 20.
constexpr int32_t kRest = INT32_MIN;
// The narrowest register: an octave, so every pitch class has a place in it.
constexpr int32_t kMinRegister = 11;

// One module's settings, as the solution gives them.
struct Settings {
    int32_t enable = 0;
    int32_t beatLen = 1;
    int32_t inputType = 0;
    int32_t threshTime = 30;
    int32_t patLen = 0, seqLen = 0, seqStart = 0, nMult = 1;
    double x0 = 0, kIncrement = 0, k = 0, mult = 0;
    std::vector<double> dupX0, dupTrans;
    std::vector<int32_t> rythm;
    int32_t triggerType = 0, retrigger = 0, noteDuration = 250, chordSize = 1;
    int32_t enforceTiming = 0, enforcedLen = 0, octaveRange = 1, startPoint = 0, keyboardTrans = 0;
    std::vector<int32_t> mainNotes, subNotes;  // scale note lists: header 0, then the notes
    // The instrument's register: its notes move by `octaves` whole octaves
    // (its home, from the key's octave), then fold into low ... high by
    // whole octaves (low < 0: no register, notes play where they fall).
    int32_t low = -1, high = -1, octaves = 0;
};

struct Sounding {
    int32_t pitch;
    int64_t offTick;  // the tick at which it ends
};

struct Module {
    Settings s;
    std::vector<int32_t> pattern;  // the computed pattern, as the fitting reads it
    bool computed = false;         // a pattern was computed since the last load
    std::vector<int32_t> notes;    // fitted to the keys below
    std::vector<int32_t> fittedKeys;
    bool keysChanged = false;      // fitted again before it next plays
    int64_t pos = 0;               // next note of the sequence
    int64_t rythmPos = 0;          // next entry of the rhythm
    std::vector<Sounding> sounding;
    // as a source's follower: the chord the source started last
    std::vector<int32_t> chord;
    double chordStartMs = -1;
};

// A note: module, pitch, velocity (0 for a note-off).
using NoteOut = std::function<void(int, int32_t, int32_t)>;

class Band {
public:
    explicit Band(NoteOut out) : out_(std::move(out)) {}

    Settings &settings(int m) { return modules_[static_cast<size_t>(m)].s; }
    const Module &module(int m) const { return modules_[static_cast<size_t>(m)]; }

    // The module's settings are in: compute its pattern and fit it, and
    // start its sequence again. False when the pattern is refused as too
    // long or too slow (the module keeps the notes it had).
    bool load(int m);
    // An input type changed: the order in which modules play and which
    // ones are in a cycle are worked out again before the next tick.
    void routingChanged() { routingDirty_ = true; }

    // The register of module m: low ... high, at least an octave within
    // 0 ... 127, its notes first moved by `octaves` (-10 ... 10); false
    // (nothing changed) otherwise. clearRegister: none.
    static constexpr int32_t kMaxOctaves = 10;
    bool setRegister(int m, int32_t low, int32_t high, int32_t octaves = 0);
    void clearRegister(int m);
    // A pitch as module m plays it: transposed, folded into its register,
    // clamped into 0 ... 127; kRest stays a rest.
    int32_t sounded(int m, int32_t fitted) const;

    // The tempo value of the solution (0 ... 12); the tick interval in ms.
    // Time already passed keeps its length: a tempo change counts from now.
    void setTempo(int32_t tempo);
    double tickMs() const { return tickMs_; }
    static double bpmOf(int32_t tempo);

    // One sixteenth.
    void tick();
    // A key pressed (velocity > 0) or released on the keyboard.
    void key(int32_t pitch, int32_t velocity);
    // The key a patch without keyboard plays over.
    void setPatchKey(int32_t pitch);
    // Every sounding note ends now.
    void panic();

    // Modules in a cycle of sources play over the patch's key.
    bool inCycle(int m);
    int sourceOf(int m) const;

private:
    void ensureRouting();
    std::vector<int32_t> keysFor(int m);
    void refit(int m);
    void step(int m, int32_t lengthSteps);
    void noteOn(int m, int32_t pitch, int64_t durTicks);
    void noteOff(int m, size_t index);
    void heard(int source, int32_t pitch);  // a source started a note
    void advance(Module &mod);
    int32_t velocityOf(const Module &mod) const;

    NoteOut out_;
    Module modules_[kModules];
    pattern::Workspace ws_;
    std::vector<double> values_;
    // The time at tick t: the ticks since the last tempo change, each of the
    // current length, after the time the change came at.
    double timeAt(int64_t tick) const { return tempoMs_ + static_cast<double>(tick - tempoTick_) * tickMs_; }

    double tickMs_ = 125;
    int64_t ticks_ = 0;  // ticks so far; the one being played is ticks_ - 1
    int64_t tempoTick_ = 0;  // the tick count at the last tempo change
    double tempoMs_ = 0;     // and its time
    double tickStartMs_ = 0;  // when the tick being played (or the last one) began
    int32_t patchKey_ = kDefaultKey;
    std::vector<int32_t> keyboard_;  // held, in the order pressed
    double keyboardChordMs_ = -1;
    bool routingDirty_ = true;
    int order_[kModules] = {};
    bool cycle_[kModules] = {};
};

// The number of notes per octave of a scale note list (its notes below 12).
int32_t notesPerOctave(const std::vector<int32_t> &notes);

}  // namespace ensemble
