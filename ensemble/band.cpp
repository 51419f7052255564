#include "band.h"

#include <algorithm>
#include <cmath>

#include "fold.h"
#include "numeric.h"

namespace ensemble {

namespace {

// The pattern's parameters as a Chaoticon holds them after the module's
// messages: duplicates are as many as the shorter of the two lists.
pattern::View viewOf(const Settings &s) {
    pattern::View v;
    v.patLen = s.patLen;
    v.seqStart = s.seqStart;
    v.seqLen = s.seqLen;
    v.nMult = s.nMult;
    // K as Chaoticon's inlet takes it: 4 and above are 4, 0 and below (NaN) 0
    v.k = s.k >= 4 ? 4.0 : (s.k > 0 ? s.k : 0.0);
    v.x0 = s.x0;
    v.kIncrement = s.kIncrement;
    v.mult = s.mult;
    v.dupX0 = s.dupX0.data();
    v.dupX0Len = static_cast<int32_t>(s.dupX0.size());
    v.dupTrans = s.dupTrans.data();
    v.dupTransLen = static_cast<int32_t>(s.dupTrans.size());
    return v;
}

// Whether the pattern's work and length stay within what one load may take.
bool admits(const pattern::View &v) {
    return pattern::valueCount(v) <= kMaxPatternValues && pattern::instanceUpdateSteps(v) <= kMaxPatternSteps;
}

int64_t wrap(int64_t i, int64_t n) {
    if (n <= 0) return 0;
    int64_t r = i % n;
    return r < 0 ? r + n : r;
}

// The sequence starts (again) at the start point.
void restart(Module &mod) { mod.pos = wrap(mod.s.startPoint, static_cast<int64_t>(mod.pattern.size())); }

}  // namespace

int32_t notesPerOctave(const std::vector<int32_t> &notes) {
    int32_t n = 0;
    for (size_t i = 1; i < notes.size(); ++i)
        if (notes[i] >= 0 && notes[i] < 12) ++n;
    return n;
}

double Band::bpmOf(int32_t tempo) { return 60.0 + 15.0 * std::clamp(tempo, 0, kMaxTempo); }

void Band::setTempo(int32_t tempo) {
    tempoMs_ = timeAt(ticks_);
    tempoTick_ = ticks_;
    tickMs_ = 60000.0 / bpmOf(tempo) / 4;
}

bool Band::setRegister(int m, int32_t low, int32_t high, int32_t octaves) {
    if (low < 0 || high > 127 || high - low < kMinRegister || octaves < -kMaxOctaves || octaves > kMaxOctaves) return false;
    Settings &s = modules_[static_cast<size_t>(m)].s;
    s.low = low;
    s.high = high;
    s.octaves = octaves;
    return true;
}

void Band::clearRegister(int m) {
    Settings &s = modules_[static_cast<size_t>(m)].s;
    s.low = s.high = -1;
    s.octaves = 0;
}

int32_t Band::sounded(int m, int32_t fitted) const {
    if (fitted == kRest) return kRest;
    const Settings &s = modules_[static_cast<size_t>(m)].s;
    int32_t pitch = std::clamp(fitted, -1000000, 1000000) + std::clamp(s.keyboardTrans, -127, 127);
    if (s.low >= 0) {
        // whole octaves up or down: the line keeps its shape and its key
        pitch += 12 * s.octaves;
        if (pitch < s.low) pitch += (s.low - pitch + 11) / 12 * 12;
        if (pitch > s.high) pitch -= (pitch - s.high + 11) / 12 * 12;
    }
    return std::clamp(pitch, 0, 127);
}

bool Band::load(int m) {
    Module &mod = modules_[static_cast<size_t>(m)];
    // the Chaoticon's update: the K-increment unit, then the x0 unit, then
    // the pattern (the first duplicate offset of a solution is 0, so the
    // units depend on the settings alone)
    pattern::View v = viewOf(mod.s);
    if (!admits(v)) return false;
    v.x0Mult = 1.0;
    v.kIncMult = pattern::fitKIncMult(v, pattern::kIncStartInstance, ws_).kIncMult;
    v.x0Mult = pattern::fitX0Mult(v, ws_).delta;
    pattern::genPattern(v, values_, ws_);
    // the Tonefold reads each value as an integer: truncated, saturated
    mod.pattern.resize(values_.size());
    for (size_t i = 0; i < values_.size(); ++i)
        mod.pattern[i] = num::clamp_int<int32_t>(num::trunc_sat<int64_t>(values_[i]));
    mod.computed = true;
    restart(mod);
    mod.rythmPos = 0;
    refit(m);
    return true;
}

int Band::sourceOf(int m) const {
    const int32_t t = modules_[static_cast<size_t>(m)].s.inputType;
    if (t < 2) return -1;
    int s = static_cast<int>((static_cast<int64_t>(t) - 2) % (kModules - 1));
    return s >= m ? s + 1 : s;
}

bool Band::inCycle(int m) {
    ensureRouting();
    return cycle_[m];
}

void Band::ensureRouting() {
    if (!routingDirty_) return;
    routingDirty_ = false;
    // a module whose chain of sources comes back to it is in a cycle
    for (int m = 0; m < kModules; ++m) {
        cycle_[m] = false;
        int at = sourceOf(m);
        for (int hops = 0; at >= 0 && hops < kModules; ++hops) {
            if (at == m) {
                cycle_[m] = true;
                break;
            }
            at = sourceOf(at);
        }
    }
    // sources before their followers: a module is placed once the module it
    // follows is (a broken cycle follows nobody)
    bool placed[kModules] = {};
    int n = 0;
    while (n < kModules) {
        for (int m = 0; m < kModules; ++m) {
            if (placed[m]) continue;
            int s = cycle_[m] ? -1 : sourceOf(m);
            if (s < 0 || placed[s]) {
                placed[m] = true;
                order_[n++] = m;
            }
        }
    }
}

std::vector<int32_t> Band::keysFor(int m) {
    ensureRouting();
    const Module &mod = modules_[static_cast<size_t>(m)];
    if (mod.s.inputType == 1 && !keyboard_.empty()) return keyboard_;
    int s = cycle_[m] ? -1 : sourceOf(m);
    if (s >= 0 && !mod.chord.empty()) return mod.chord;
    return {patchKey_};
}

void Band::refit(int m) {
    Module &mod = modules_[static_cast<size_t>(m)];
    mod.keysChanged = false;
    if (!mod.computed) return;
    std::vector<int32_t> keys = keysFor(m);
    const Settings &s = mod.s;
    mod.fittedKeys = keys;
    mod.notes.assign(mod.pattern.size(), kRest);
    // as a Tonefold with nothing missing fits; with something missing it
    // sends 20s, which are no notes: rests
    if (mod.pattern.empty() || s.mainNotes.empty() || s.subNotes.empty()) return;
    const auto span = [](const std::vector<int32_t> &a) {
        return t_intspan{a.data(), static_cast<int32_t>(a.size())};
    };
    const int32_t chromatic = tonefold_chromatic(static_cast<int32_t>(s.mainNotes.size()),
                                                 [&s](int32_t i) { return int64_t{s.mainNotes[static_cast<size_t>(i)]}; });
    const t_fitinput in{span(mod.pattern), span(keys), span(s.mainNotes), span(s.subNotes), notesPerOctave(s.mainNotes),
                        std::clamp(s.octaveRange, 1, 6), chromatic};
    t_fitrun run;
    tonefold_fit_marked(&in, &run, mod.notes.data(), kRest);
}

void Band::setPatchKey(int32_t pitch) {
    patchKey_ = std::clamp(pitch, 0, 127);
    for (auto &mod : modules_) mod.keysChanged = true;
    // a module that plays when its input starts a note plays over the new key
    ensureRouting();
    for (int i = 0; i < kModules; ++i) {
        int m = order_[i];
        const Module &mod = modules_[static_cast<size_t>(m)];
        // the patch's key is the input of modules that take no keyboard, and
        // of those that do while no key is held
        bool input = mod.s.inputType <= 0 || (mod.s.inputType == 1 && keyboard_.empty());
        if (mod.s.enable && mod.s.triggerType == 2 && input) step(m, 1);
    }
}

void Band::key(int32_t pitch, int32_t velocity) {
    pitch = std::clamp(pitch, 0, 127);
    auto held = std::find(keyboard_.begin(), keyboard_.end(), pitch);
    if (velocity <= 0) {
        if (held == keyboard_.end()) return;
        keyboard_.erase(held);
        for (auto &mod : modules_)
            if (mod.s.inputType == 1) mod.keysChanged = true;
        return;
    }
    if (held != keyboard_.end()) return;
    // keys within a module's window of the first make one chord
    const double now = timeAt(ticks_);
    bool newChord = keyboardChordMs_ < 0 || keyboard_.empty();
    keyboard_.push_back(pitch);
    ensureRouting();
    for (int i = 0; i < kModules; ++i) {
        int m = order_[i];
        Module &mod = modules_[static_cast<size_t>(m)];
        if (mod.s.inputType != 1) continue;
        bool starts = newChord || now - keyboardChordMs_ > std::clamp(mod.s.threshTime, 0, kMaxThreshTime);
        if (starts && mod.s.retrigger) restart(mod);
        mod.keysChanged = true;
        if (mod.s.enable && mod.s.triggerType == 2 && starts) step(m, 1);
    }
    if (newChord) keyboardChordMs_ = now;
}

int32_t Band::velocityOf(const Module &mod) const {
    // a chord of n notes as loud as one note: each softer by sqrt(n)
    const int32_t n = std::clamp(mod.s.chordSize, 1, kMaxChordSize);
    return static_cast<int32_t>(std::lround(100.0 / std::sqrt(static_cast<double>(n))));
}

void Band::advance(Module &mod) {
    const auto n = static_cast<int64_t>(mod.notes.size());
    if (n == 0) return;
    ++mod.pos;
    if (mod.s.enforceTiming && mod.s.enforcedLen > 0) {
        // the loop: EnforcedLen notes from the start point
        const int64_t start = wrap(mod.s.startPoint, n);
        const int64_t len = std::min<int64_t>(mod.s.enforcedLen, n);
        if (wrap(mod.pos - start, n) >= len) mod.pos = start;
    }
    mod.pos = wrap(mod.pos, n);
}

void Band::noteOff(int m, size_t index) {
    Module &mod = modules_[static_cast<size_t>(m)];
    int32_t pitch = mod.sounding[index].pitch;
    mod.sounding.erase(mod.sounding.begin() + static_cast<std::ptrdiff_t>(index));
    out_(m, pitch, 0);
}

void Band::noteOn(int m, int32_t pitch, int64_t durTicks) {
    Module &mod = modules_[static_cast<size_t>(m)];
    // never past the next onset of the same pitch: it ends first
    for (size_t i = 0; i < mod.sounding.size(); ++i)
        if (mod.sounding[i].pitch == pitch) {
            noteOff(m, i);
            break;
        }
    mod.sounding.push_back({pitch, ticks_ - 1 + std::max<int64_t>(durTicks, 1)});
    out_(m, pitch, velocityOf(mod));
    heard(m, pitch);
}

void Band::heard(int source, int32_t pitch) {
    // every module that follows this one takes the note as a held key
    const double now = tickStartMs_;
    for (int f = 0; f < kModules; ++f) {
        if (f == source || cycle_[f] || sourceOf(f) != source) continue;
        Module &mod = modules_[static_cast<size_t>(f)];
        bool starts = mod.chordStartMs < 0 || now - mod.chordStartMs > std::clamp(mod.s.threshTime, 0, kMaxThreshTime);
        if (starts) {
            mod.chord.clear();
            mod.chordStartMs = now;
            if (mod.s.retrigger) restart(mod);
        }
        if (std::find(mod.chord.begin(), mod.chord.end(), pitch) == mod.chord.end()) mod.chord.push_back(pitch);
        mod.keysChanged = true;
        if (starts && mod.s.enable && mod.s.triggerType == 2) step(f, 1);
    }
}

void Band::step(int m, int32_t lengthSteps) {
    Module &mod = modules_[static_cast<size_t>(m)];
    // the keys changed since the last fit: fitted once, however many changed
    if (mod.keysChanged) refit(m);
    if (mod.notes.empty()) return;
    const Settings &s = mod.s;
    const int32_t beat = std::clamp(s.beatLen, 1, kMaxBeatLen);
    int64_t durTicks = static_cast<int64_t>(std::ceil(std::clamp(s.noteDuration, 0, kMaxNoteDuration) / tickMs_));
    durTicks = std::max<int64_t>(durTicks, int64_t{lengthSteps > 1 ? lengthSteps : 0} * beat);
    const int32_t chord = std::clamp(s.chordSize, 1, kMaxChordSize);
    // the whole chord is read before any of it is sent: what a note sets off
    // may come back and reload this module
    int32_t started[kMaxChordSize];
    int32_t startedLen = 0;
    for (int32_t c = 0; c < chord; ++c) {
        const int32_t pitch = sounded(m, mod.notes[static_cast<size_t>(mod.pos)]);
        advance(mod);
        // a pitch twice in one chord sounds once; where the fit has no note, a rest
        if (pitch == kRest || std::find(started, started + startedLen, pitch) != started + startedLen) continue;
        started[startedLen++] = pitch;
    }
    for (int32_t c = 0; c < startedLen; ++c) noteOn(m, started[c], durTicks);
}

void Band::tick() {
    ensureRouting();
    tickStartMs_ = timeAt(ticks_);
    const int64_t now = ticks_++;
    // what ends now ends before anything starts
    for (int m = 0; m < kModules; ++m) {
        Module &mod = modules_[static_cast<size_t>(m)];
        for (size_t i = 0; i < mod.sounding.size();) {
            if (mod.sounding[i].offTick <= now)
                noteOff(m, i);
            else
                ++i;
        }
    }
    for (int i = 0; i < kModules; ++i) {
        const int m = order_[i];
        Module &mod = modules_[static_cast<size_t>(m)];
        const Settings &s = mod.s;
        if (!s.enable || s.triggerType == 2) continue;
        const int32_t beat = std::clamp(s.beatLen, 1, kMaxBeatLen);
        if (now % beat != 0) continue;
        if (s.triggerType == 1 && !s.rythm.empty()) {
            // the rhythm, cycled: 0 a rest, v an onset lasting v steps; a
            // rhythm made shorter while playing goes on from its start
            const auto len = static_cast<int64_t>(s.rythm.size());
            if (mod.rythmPos >= len) mod.rythmPos = 0;
            int32_t v = std::clamp(s.rythm[static_cast<size_t>(mod.rythmPos)], 0, kMaxRythmValue);
            mod.rythmPos = (mod.rythmPos + 1) % len;
            if (v > 0) step(m, v);
            continue;
        }
        step(m, 1);
    }
}

void Band::panic() {
    for (int m = 0; m < kModules; ++m)
        while (!modules_[static_cast<size_t>(m)].sounding.empty()) noteOff(m, 0);
}

}  // namespace ensemble
