// The studio's engine: the breeding (an Evolvarium and an Auditioner in a
// patch of their own, driven as a patchrun script would drive them) and the
// rendering of a candidate through the studio patch, all in this process.
// A patch runs on the thread that made it: a Breeder on the studio's engine
// thread, render() on any thread (each one makes a patch of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi.h"
#include "patch.h"

struct _evolvarium;
typedef struct _evolvarium t_evolvarium;

namespace studio {

// A patch that fails to load, a solution that cannot be rendered.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The built-in studio patch: an Ensemble fed by an Auditioner, a clock, one
// noteout per module. A patch of the user's own must have the same boxes:
// `ear` (Auditioner, inlet 0 takes the solution list), `clock` (started
// with a bang, stopped with stop), and may use `band` (Ensemble) for panic.
const std::string &builtinPatch();

struct Note {
    double start, end;  // ms
    int pitch, velocity, channel;
};

// What one candidate sounds like, as events and as notes for the page.
struct Rendering {
    std::vector<runner::ChannelEvent> events;
    std::vector<uint8_t> midi;
    std::vector<Note> notes;
    double lengthMs = 0;
    runner::TempoMap tempos;
};

class Breeder {
public:
    // Generates the first population with `modules` modules switched on,
    // in `key` ("C major", "A minor" ...; "every": every scale of the
    // catalogue, as bred without a key). With `lineups`, each candidate
    // plays its own `modules` of the twelve instruments, drawn from the
    // seed (breeding keeps a child's lineup: the listener chooses bands as
    // well as parts); without, every candidate plays the first `modules`.
    Breeder(std::vector<std::string> pluginDirs, uint32_t seed, int modules, const std::string &key, bool lineups = true);
    // Solution i of the population as the Evolvarium's list (output form).
    std::string solution(int i);
    // Rates every candidate as a listener does (load, rate) and breeds the
    // next generation; returns each child's parent. Each solution of
    // `keepers` (the Evolvarium's list, as solution() gives it) then takes a
    // child's place unchanged, from the first place on (SetSol, through the
    // Auditioner), its rating cleared; its place's parent is its index in
    // `keeperIndices`.
    std::vector<int> breed(const std::vector<double> &ratings, double mutationRate,
                           const std::vector<std::string> &keepers = {}, const std::vector<int> &keeperIndices = {});
    // Locks (or unlocks) module m of solution i against mutation, as the
    // listener's "keep this part": its children inherit it unmutated.
    void setLock(int i, int module, bool locked, double rating);
    // Solution i of the population becomes `solution` (the list as
    // solution() gives it), with `rating` (SetSol, through the Auditioner).
    void setSolution(int i, const std::string &solution, double rating);

private:
    // The Evolvarium's own record: its population and each child's parent.
    const t_evolvarium &evolvarium() const;
    // Every solution of the population through the Auditioner and back:
    // its scales brought into the key, and stored as they will be heard.
    void keepInKey();
    // Solution i with these settings ("PlayModule::EnableModule[3] 0" ...)
    // changed, rated back with `rating` (the Auditioner's load, set, rate).
    void edit(int i, const std::vector<std::string> &settings, double rating);

    bool keyed_ = false;
    host::Patch patch_;
};

// Plays `solution` through the patch for `bars` bars at its tempo, or at
// `bpm` when one is given (the listener's tempo: the clock runs at it,
// whatever the solution says).
Rendering render(const std::vector<std::string> &pluginDirs, const std::string &patchText, const std::string &solution,
                 int bars, std::optional<double> bpm = std::nullopt);

// The General MIDI instrument each channel of a studio patch plays: the
// channel of every noteout box with the program sent to it.
struct Instrument {
    int channel;
    int program;
    std::string name;
};
std::vector<Instrument> instrumentsOf(const std::string &patchText);

// A set of pitch classes (bit p: pitch class p) moved up by `semitones`.
int transposed(int pitchClasses, int semitones);

// A scale's name from its pitch classes ("D major", "A harmonic minor"), or
// its notes when it has none.
std::string scaleName(int pitchClasses);

// The tempo value, main scale and enabled modules of a solution list, for
// the page's summary.
struct Summary {
    int tempo = 4;
    double bpm = 120;
    std::vector<int> modules;
    std::string scale;
    std::string scaleName;  // "C major" ...
    std::vector<int> locked;  // modules locked against mutation
};
Summary summarize(const std::string &solution);

// Whether `key` names a key the Auditioner takes ("C major", "F# minor",
// "Bb major") or is "every".
bool validKey(const std::string &key);

}  // namespace studio
