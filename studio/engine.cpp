/*
 * Writes the text of a playable patch, breeds populations of solutions by sending messages to two
 * connected boxes, and turns a chosen solution into a summary or a rendering. A solution travels
 * between these parts as one line of text: it is read out of the breeder's record, put back
 * through the ear box, parsed for its summary, or sent into a fresh patch. Edits follow one
 * protocol throughout: load a slot, change it, then rate it. A rendering runs the patch for a
 * number of bars, then derives the note list and the MIDI file from the recorded events.
 */
#include "engine.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <numeric>
#include <sstream>

#include "band.h"
#include "evolvarium.h"
#include "list_format.h"
#include "params.h"
#include "records.h"
#include "script.h"

namespace studio {

namespace {

// The band: a General MIDI program per module, the register it sounds best
// in (its lines move to its home octave from the key's, then fold into the
// register: a bass plays in the bass, not crowded into its top octave) and
// the channel volume (controller 7) that
// makes it as loud as the others when it plays alone: measured with the
// distribution's sound font, a phrase of quarter notes at velocity 100 in the
// register's middle, brought to -34.5 LUFS at volume 100 by 40 log10(v / 100)
// dB (docs/ensemble.md has the table).
struct BandMember {
    // Also the key by which instrumentsOf finds a name, so two members with the same program would
    // both be reported under the first one's name.
    int program;
    const char *name;
    int low, high;
    // Signed count of octaves: the bass has -2, so C4 (60) lands on 36, inside its 28 to 60.
    int octaves;  // from the key's octave (C4) to the instrument's home
    int volume;
};
// The position in the table is the module number. A table with fewer than NUM_MODULES rows would
// still compile, with null names in the rest.
constexpr BandMember kPalette[NUM_MODULES] = {
    {0, "piano", 36, 96, 0, 115},    {48, "strings", 43, 84, 0, 48}, {11, "vibraphone", 53, 89, 0, 79},
    {32, "bass", 28, 60, -2, 100},   {73, "flute", 60, 96, 1, 77},   {12, "marimba", 45, 96, 0, 125},
    {24, "guitar", 40, 76, -1, 97},  {42, "cello", 36, 76, -1, 80},  {71, "clarinet", 50, 91, 0, 88},
    {46, "harp", 36, 91, 0, 75},     {52, "choir", 48, 79, 0, 102},  {4, "electric piano", 40, 88, 0, 86}};

// The defaults agree with each other: a sixteenth of 125 ms times 16 gives the 2000 ms bar, both
// at 120 beats per minute. Outlet 12 of the band, after the twelve module outlets, sets both
// clocks. The box names ear, band, clock and bar are the ones render looks for.
std::string makeBuiltinPatch() {
    std::ostringstream s;
    s << "# The studio patch: the Auditioner sends a solution's settings to the\n"
         "# Ensemble, a clock at the solution's tempo ticks it, and each module\n"
         "# plays on a channel and instrument of its own (channel 10 skipped).\n"
         "obj ear Auditioner\nobj band Ensemble\nconnect ear 0 band 0\n"
         "# Each module in its instrument's register, at the volume that makes\n"
         "# the instruments equally loud alone.\n"
         "obj clock metro 125\nconnect band 12 clock 1\nconnect clock 0 band 1\n"
         "# A bar clock sets the patch key (C) on every downbeat: the modules that\n"
         "# play when their input starts a note play on it.\n"
         "obj barlen * 16\nobj bar metro 2000\nobj downbeat f 60\nconnect band 12 barlen 0\nconnect barlen 0 bar 1\n"
         "connect bar 0 downbeat 0\nconnect downbeat 0 band 3\n";
    for (int m = 0; m < NUM_MODULES; ++m) {
        // Modules 0 to 8 take channels 1 to 9 and modules 9 to 11 take 11 to 13.
        int channel = m < 9 ? m + 1 : m + 2;
        const BandMember &i = kPalette[m];
        // The noteout line comes before the program line of the same box; instrumentsOf depends on
        // that order to know the channel.
        s << "obj out" << m << " noteout " << channel << "\nconnect band " << m << " out" << m << " 0\nsend out" << m
          << " 0 program " << i.program << "\nsend band 0 range " << m << " " << i.low << " " << i.high << " " << i.octaves
          << "\nobj vol" << m
          << " ctlout 7 " << channel << "\nsend vol" << m << " 0 " << i.volume << "\n";
    }
    return s.str();
}

}  // namespace

const std::string &builtinPatch() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::string text = makeBuiltinPatch();
    return text;
}

// The match is exact: one space, a capital tonic and a lower-case mode. "Eb minor" passes, while
// "eb minor", "E# major" and "C  major" with two spaces do not.
bool validKey(const std::string &key) {
    if (key == "every") return true;
    static const char *const names[] = {"C",  "C#", "Db", "D",  "D#", "Eb", "E",  "F", "F#",
                                        "Gb", "G",  "G#", "Ab", "A",  "A#", "Bb", "B"};
    const auto space = key.find(' ');
    if (space == std::string::npos) return false;
    const std::string tonic = key.substr(0, space), mode = key.substr(space + 1);
    return (mode == "major" || mode == "minor") && std::find(std::begin(names), std::end(names), tonic) != std::end(names);
}

Breeder::Breeder(std::vector<std::string> pluginDirs, uint32_t seed, int modules, const std::string &key, bool lineups)
    : patch_(std::move(pluginDirs)) {
    // Set before the boxes are created, so a tick count read during their creation already comes
    // from the seed.
    host::Patch::setTicks(seed);
    // the breeding is read from the records, never from its console lines
    patch_.onLine([](const std::string &) {});
    patch_.outLines(false);
    patch_.create("breeder", "Evolvarium");
    patch_.create("ear", "Auditioner");
    // Both directions are needed: the ear's requests and edits go to the breeder, and the
    // breeder's output comes back to the ear.
    patch_.connect("ear", 1, "breeder", 0);
    patch_.connect("breeder", 0, "ear", 0);
    if (key != "every") {
        if (!validKey(key)) throw EngineError("no such key: " + key + " (a tonic C ... B and major or minor, or every)");
        patch_.send("ear", 0, ("key " + key).c_str());
        keyed_ = true;
    }
    // as a script does: switch the modules on in a first generation, rate it
    // back, and keep the switches in the generation to listen to (every
    // one, when each candidate draws its own)
    const auto enable = [](int m, bool on) {
        return "PlayModule::EnableModule[" + std::to_string(m) + "] " + (on ? "1" : "0");
    };
    patch_.send("breeder", 0, "Generate");
    std::vector<std::string> on;
    for (int m = 0; m < NUM_MODULES; ++m)
        if (lineups || m < modules) on.push_back(enable(m, true));
    edit(0, on, 0);
    patch_.send("breeder", 0, "Generate current 0");
    if (lineups && modules < NUM_MODULES) {
        // each candidate a band of its own: the first `modules` of the
        // twelve in an order drawn from the seed (a plain generator, so
        // a session replays on any build)
        uint64_t state = seed;
        // The multiplication wraps modulo 2^64, which is defined for unsigned values. The shift
        // drops the weak low bits of such a generator and leaves 31, so the result fits an int in
        // 0 to n - 1. The state carries on from one candidate to the next.
        const auto draw = [&state](int n) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
        };
        for (int i = 0; i < POP_SIZE; ++i) {
            int order[NUM_MODULES];
            std::iota(std::begin(order), std::end(order), 0);
            // A Fisher-Yates shuffle from the top down: at k = 11 the draw is from 0 to 11, so an
            // element may also stay where it is.
            for (int k = NUM_MODULES - 1; k > 0; --k) std::swap(order[k], order[draw(k + 1)]);
            std::vector<std::string> off;
            // Switches off everything after the first `modules` places of the shuffled order; with
            // 4, eight go off. The lower bound of 1 keeps one module on even for 0 or a negative
            // count.
            for (int k = std::max(modules, 1); k < NUM_MODULES; ++k) off.push_back(enable(order[k], false));
            edit(i, off, 0);
        }
    }
    keepInKey();
}

// Passes each solution through the ear, which holds the key, and back. This rates them all 0, so
// it has to run before a generation's real ratings are sent, not after.
void Breeder::keepInKey() {
    if (!keyed_) return;
    for (int i = 0; i < POP_SIZE; ++i) {
        patch_.send("ear", 0, "load", {host::makeLong(i)});
        patch_.send("ear", 0, "rate", {host::makeFloat(0)});
    }
}

const t_evolvarium &Breeder::evolvarium() const { return *evolvarium_of(patch_.instance("breeder")); }

std::string Breeder::solution(int i) {
    // the record itself, written as "GetSol" writes it
    const t_evolvarium &x = evolvarium();
    if (i < 0 || i >= x.solsLen) throw EngineError("no solution " + std::to_string(i) + " in the population");
    t_atomarray *arr = atomarray_new(0, nullptr);
    solToList(&x.sols[i], arr);
    long ac = 0;
    t_atom *av = nullptr;
    // The atoms still belong to the array object, so the text must be made before the object is
    // freed.
    atomarray_getatoms(arr, &ac, &av);
    std::string list = host::formatAtoms(ac, av);
    object_free(arr);
    return list;
}

// Ratings go in by slot number, and NextGen must follow them because it breeds from them. Parents
// that the record does not cover stay -1.
std::vector<int> Breeder::breed(const std::vector<double> &ratings, double mutationRate,
                                const std::vector<std::string> &keepers, const std::vector<int> &keeperIndices) {
    for (size_t i = 0; i < ratings.size(); ++i) {
        patch_.send("ear", 0, "load", {host::makeLong(static_cast<t_atom_long>(i))});
        patch_.send("ear", 0, "rate", {host::makeFloat(ratings[i])});
    }
    patch_.send("breeder", 0, "NextGen", {host::makeSym("MutationRate"), host::makeFloat(mutationRate)});
    // each child's parent, as the breeding left them in the record
    std::vector<int> parents(ratings.size(), -1);
    const t_evolvarium &x = evolvarium();
    for (size_t l = 0; l < parents.size() && l < std::size(x.parents); ++l) parents[l] = x.parents[l];
    keepInKey();
    // the keepers in the children's places, as they were heard
    for (size_t k = 0; k < keepers.size() && k < parents.size(); ++k) {
        setSolution(static_cast<int>(k), keepers[k], 0);
        parents[k] = k < keeperIndices.size() ? keeperIndices[k] : -1;
    }
    return parents;
}

// The load comes first because it selects the slot; the list then replaces the settings and the
// rate message hands the result back with its rating.
void Breeder::setSolution(int i, const std::string &solution, double rating) {
    patch_.send("ear", 0, "load", {host::makeLong(i)});
    patch_.send("ear", 0, "list", host::parseAtoms(solution));
    patch_.send("ear", 0, "rate", {host::makeFloat(rating)});
}

void Breeder::setLock(int i, int module, bool locked, double rating) {
    edit(i, {"PlayModule::LockModule[" + std::to_string(module) + "] " + (locked ? "1" : "0")}, rating);
}

// Each setting is an input-form name, with "::" between its parts, and a value. The rating is
// written along with the settings, so a caller who wants to keep the old one must pass it again.
void Breeder::edit(int i, const std::vector<std::string> &settings, double rating) {
    patch_.send("ear", 0, "load", {host::makeLong(i)});
    for (const auto &s : settings) patch_.send("ear", 0, ("set " + s).c_str());
    patch_.send("ear", 0, "rate", {host::makeFloat(rating)});
}

// Rotates a 12-bit set. The shift is first brought into 0 to 11, so -3 becomes 9. Pitch class 11
// moved up 2 leaves the mask at bit 13 and returns at bit 1. The set must have no bits above 11.
int transposed(int pitchClasses, int semitones) {
    const int t = ((semitones % 12) + 12) % 12;
    return ((pitchClasses << t) | (pitchClasses >> (12 - t))) & 0xFFF;
}

std::string scaleName(int set) {
    static const char *const tonics[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    // Bit 0, the rightmost digit, is the tonic: the major form sets 0, 2, 4, 5, 7, 9 and 11. The
    // order of rows matters, since the first form that matches in any transposition gives the
    // name.
    static const std::pair<int, const char *> forms[] = {{0b101010110101, "major"},
                                                         {0b010110101101, "natural minor"},
                                                         {0b100110101101, "harmonic minor"},
                                                         {0b101010101101, "melodic minor"},
                                                         {0b111111111111, ""}};
    for (const auto &[form, name] : forms)
        for (int t = 0; t < 12; ++t) {
            if (transposed(form, t) != set) continue;
            return *name ? std::string(tonics[t]) + " " + name : "chromatic";
        }
    return "";
}

std::vector<Instrument> instrumentsOf(const std::string &patchText) {
    std::map<std::string, int> channelOf;
    std::vector<Instrument> out;
    std::istringstream in(patchText);
    for (std::string line; std::getline(in, line);) {
        char box[64];
        int channel = 0, program = 0;
        // The width 63 leaves room for the terminating zero in box. Other send lines, such as a
        // volume or a range, fail at the word "program" and convert only one field, so they are
        // passed over.
        if (std::sscanf(line.c_str(), "obj %63s noteout %d", box, &channel) == 2) channelOf[box] = channel;
        if (std::sscanf(line.c_str(), "send %63s 0 program %d", box, &program) == 2 && channelOf.count(box)) {
            const auto it = std::find_if(std::begin(kPalette), std::end(kPalette), [program](const BandMember &b) { return b.program == program; });
            out.push_back({channelOf[box], program, it != std::end(kPalette) ? it->name : "program " + std::to_string(program)});
        }
    }
    return out;
}

Summary summarize(const std::string &solution) {
    Summary s;
    host::Atoms atoms = host::parseAtoms(solution);
    // Stops one short of the end so that a value always follows the name; an empty list leaves the
    // fields at their defaults.
    for (size_t i = 0; i + 1 < atoms.size(); ++i) {
        if (atom_gettype(&atoms[i]) != A_SYM) continue;
        // each name through the parameter table: the row tells the field
        long m = -1;
        const int32_t row = paramFind(atom_getsym(&atoms[i])->s_name, 0, &m);
        if (row < 0) continue;
        const t_param &p = params[row];
        // Field offsets are only comparable within one record type. Without the scope test, a
        // solution-wide field could share an offset with a module field and be taken for it.
        const bool module = p.scope == PARAM_MODULE && m >= 0 && m < NUM_MODULES;
        const long v = atom_getlong(&atoms[i + 1]);
        if (row == PARAM_ROW_TEMPO) s.tempo = static_cast<int>(v);
        if (module && p.field == offsetof(t_modvar, enableModule) && v != 0) s.modules.push_back(static_cast<int>(m));
        if (module && p.field == offsetof(t_modvar, lockModule) && v != 0) s.locked.push_back(static_cast<int>(m));
        if (module && m == 0 && p.kind == PARAM_SCALE && p.field == offsetof(t_modvar, mainScale) && s.scale.empty()) {
            // the pitch classes of module 0's main scale, from its pairs
            bool pcs[12] = {};
            // Reads the note of each note/velocity pair up to the next name. The pairs span
            // several octaves, so notes 2, 14 and 26 all mark D.
            for (size_t j = i + 1; j + 1 < atoms.size() && atom_gettype(&atoms[j]) != A_SYM; j += 2)
                pcs[((atom_getlong(&atoms[j]) % 12) + 12) % 12] = true;
            static const char *names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
            int set = 0;
            for (int p = 0; p < 12; ++p)
                if (pcs[p]) {
                    s.scale += std::string(s.scale.empty() ? "" : " ") + names[p];
                    set |= 1 << p;
                }
            s.scaleName = scaleName(set);
        }
    }
    s.bpm = ensemble::Band::bpmOf(s.tempo);
    return s;
}

Rendering render(const std::vector<std::string> &pluginDirs, const std::string &patchText, const std::string &solution,
                 int bars, std::optional<double> bpm) {
    host::Patch p(pluginDirs);
    p.onLine([](const std::string &) {});
    // Switched on before the script runs, so the program and volume messages it sends are recorded
    // too.
    p.recordEvents(true);
    Summary sum = summarize(solution);
    if (bpm) sum.bpm = *bpm;
    try {
        p.tempo(sum.bpm);
        runner::ScriptSource source(patchText, "studio patch");
        runner::runScript(p, source);
        for (const char *box : {"ear", "clock"})
            if (!p.has(box)) throw EngineError(std::string("the studio patch has no box named ") + box);
        p.send("ear", 0, "list", host::parseAtoms(solution));
        if (bpm) {
            // the listener's tempo over the solution's: a sixteenth, a bar
            p.send("clock", 1, "float", {host::makeFloat(15000.0 / *bpm)});
            if (p.has("bar")) p.send("bar", 1, "float", {host::makeFloat(240000.0 / *bpm)});
        }
        p.send("clock", 0, "bang");
        if (p.has("bar")) p.send("bar", 0, "bang");
        // Four beats to the bar: 4 bars at 120 take 8000 ms.
        p.wait(bars * 4 * 60000.0 / sum.bpm);
        p.send("clock", 0, "stop");
        if (p.has("bar")) p.send("bar", 0, "stop");
        // Comes after both clocks have stopped, so no further tick can start a note behind it.
        if (p.has("band")) p.send("band", 0, "panic");
    } catch (const runner::ScriptError &e) {
        throw EngineError(e.what());
    } catch (const host::PatchError &e) {
        throw EngineError(e.what());
    }
    Rendering r;
    r.lengthMs = p.now();
    r.events = runner::playedEvents(p.events(), p.now());
    r.tempos = runner::TempoMap(p.events());
    r.midi = runner::midiFile(r.events, p.now(), r.tempos);
    // notes for the piano roll: each note-on to its note-off
    std::map<std::pair<int, int>, size_t> open;
    for (const auto &e : r.events) {
        int kind = e.status & 0xF0, channel = (e.status & 0x0F) + 1;
        if (kind == 0x90) {
            open[{channel, e.data1}] = r.notes.size();
            // The end starts out equal to the beginning and is moved when the matching note-off
            // arrives.
            r.notes.push_back({e.ms, e.ms, e.data1, e.data2, channel});
        } else if (kind == 0x80) {
            auto it = open.find({channel, e.data1});
            if (it != open.end()) {
                r.notes[it->second].end = e.ms;
                // Once closed, the entry goes, so a second note-off for the same pitch cannot
                // stretch the finished note.
                open.erase(it);
            }
        }
    }
    return r;
}

}  // namespace studio
