// The Auditioner's parameter messages into a module's settings: the name is
// looked up in the solution's parameter table (input form), the scales come
// as their note lists (`...::Notes`), and a module's Banger loads it.
#include <cstdio>
#include <cstring>
#include <string>

#include "ensemble.h"
#include "numeric.h"
#include "params.h"

namespace {

// Turns one parameter message at a time into a change of the Band. Ordinary values are only stored
// in the module's Settings, and the module's Banger then makes the Band compute and fit the
// pattern from them, so it has to come after the values it should use. Tempo and input type also
// act on the Band at once. The row numbers here must agree with the table that paramFind searches,
// or values land in the wrong setting.
enum Row : int32_t {
    ROW_TEMPO = PARAM_ROW_TEMPO,
    ROW_BEAT_LEN = 3,
    ROW_INPUT_TYPE = 4,
    ROW_THRESH_TIME = 5,
    ROW_PAT_LEN = 8,
    ROW_SEQ_LEN = 9,
    ROW_SEQ_START = 10,
    ROW_N_MULT = 11,
    ROW_X0 = 13,
    ROW_K_INCREMENT = 14,
    ROW_K = 15,
    ROW_MULT = 16,
    ROW_RYTHM = 18,
    ROW_DUP_X0 = 19,
    ROW_DUP_TRANS = 20,
    ROW_TRIGGER_TYPE = 21,
    ROW_RETRIGGER = 22,
    ROW_NOTE_DURATION = 23,
    ROW_CHORD_SIZE = 24,
    ROW_ENFORCE_TIMING = 25,
    ROW_ENFORCED_LEN = 26,
    ROW_OCTAVE_RANGE = 27,
    ROW_START_POINT = 28,
    ROW_KEYBOARD_TRANS = 29,
    ROW_ENABLE = 30,
    ROW_SUB_SCALE = 31,
    ROW_MAIN_SCALE = 32,
};

// A message without values counts as 0; a value outside the int32 range is clamped to its nearest
// end, not wrapped.
int32_t int32Of(long argc, const t_atom *argv) { return argc > 0 ? num::clamp_int<int32_t>(atom_getlong(argv)) : 0; }

// Entries past kMaxListLen are dropped, and a message without values gives an empty list, which
// clears the setting it is assigned to.
std::vector<int32_t> intsOf(long argc, const t_atom *argv) {
    std::vector<int32_t> v;
    for (long i = 0; i < argc && i < ensemble::kMaxListLen; ++i) v.push_back(num::clamp_int<int32_t>(atom_getlong(&argv[i])));
    return v;
}

std::vector<double> doublesOf(long argc, const t_atom *argv) {
    std::vector<double> v;
    for (long i = 0; i < argc && i < ensemble::kMaxListLen; ++i) v.push_back(atom_getfloat(&argv[i]));
    return v;
}

// The size test comes first because s.size() - n is unsigned and would wrap for a name shorter
// than the tail.
bool endsWith(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Reads the interval back from the Band, so it must run after setTempo or the old tempo's interval
// goes out.
void sendInterval(t_ensemble *x) { outlet_float(x->intervalOutlet, x->band->tickMs()); }

}  // namespace

void ensemble_param(t_ensemble *x, t_symbol *name, long argc, const t_atom *argv) {
    if (!name || !name->s_name) return;
    // From here on argc alone tells whether argv may be read; every read below depends on it.
    if (argc < 0 || !argv) argc = 0;
    std::string text = name->s_name;
    ensemble::Band &band = *x->band;
    long module = -1;
    if (endsWith(text, "::Banger")) {
        // The number in brackets counts from 0: PlayModule::PatternGen[3]::Banger loads module 3.
        // The ending needs its own test above because sscanf still returns 1 when the text after
        // the number differs.
        if (std::sscanf(text.c_str(), "PlayModule::PatternGen[%ld]::Banger", &module) != 1) return;
        if (module < 0 || module >= ensemble::kModules) return;
        if (!band.load(static_cast<int>(module)))
            object_post(nullptr, "Ensemble: module %ld: pattern too long or too slow; it plays what it had", module);
        return;
    }
    bool notes = endsWith(text, "::Notes");
    // Only the last five letters change, so a name ending in ::Notes is looked up as the same name
    // ending in ::Scale. The flag notes remembers which form came in.
    if (notes) text.replace(text.size() - 5, 5, "Scale");
    const int32_t row = paramFind(text.c_str(), 1, &module);
    if (row < 0) return;
    // Tempo belongs to the whole solution, so it is handled before the module index is checked.
    if (row == ROW_TEMPO) {
        band.setTempo(int32Of(argc, argv));
        sendInterval(x);
        return;
    }
    // Band::settings indexes its array without a check, so the range has to be tested here.
    if (module < 0 || module >= ensemble::kModules) return;
    ensemble::Settings &s = band.settings(static_cast<int>(module));
    switch (row) {
    case ROW_BEAT_LEN: s.beatLen = int32Of(argc, argv); break;
    case ROW_INPUT_TYPE:
        s.inputType = int32Of(argc, argv);
        // Without this the next tick would still use the playing order and cycles worked out for
        // the old sources.
        band.routingChanged();
        break;
    case ROW_THRESH_TIME: s.threshTime = int32Of(argc, argv); break;
    case ROW_PAT_LEN: s.patLen = int32Of(argc, argv); break;
    case ROW_SEQ_LEN: s.seqLen = int32Of(argc, argv); break;
    case ROW_SEQ_START: s.seqStart = int32Of(argc, argv); break;
    case ROW_N_MULT: s.nMult = int32Of(argc, argv); break;
    case ROW_X0: s.x0 = argc > 0 ? atom_getfloat(argv) : 0.0; break;
    case ROW_K_INCREMENT: s.kIncrement = argc > 0 ? atom_getfloat(argv) : 0.0; break;
    case ROW_K: s.k = argc > 0 ? atom_getfloat(argv) : 0.0; break;
    case ROW_MULT: s.mult = argc > 0 ? atom_getfloat(argv) : 0.0; break;
    case ROW_RYTHM: s.rythm = intsOf(argc, argv); break;
    case ROW_DUP_X0: s.dupX0 = doublesOf(argc, argv); break;
    case ROW_DUP_TRANS: s.dupTrans = doublesOf(argc, argv); break;
    case ROW_TRIGGER_TYPE: s.triggerType = int32Of(argc, argv); break;
    case ROW_RETRIGGER: s.retrigger = int32Of(argc, argv); break;
    case ROW_NOTE_DURATION: s.noteDuration = int32Of(argc, argv); break;
    case ROW_CHORD_SIZE: s.chordSize = int32Of(argc, argv); break;
    case ROW_ENFORCE_TIMING: s.enforceTiming = int32Of(argc, argv); break;
    case ROW_ENFORCED_LEN: s.enforcedLen = int32Of(argc, argv); break;
    case ROW_OCTAVE_RANGE: s.octaveRange = int32Of(argc, argv); break;
    case ROW_START_POINT: s.startPoint = int32Of(argc, argv); break;
    case ROW_KEYBOARD_TRANS: s.keyboardTrans = int32Of(argc, argv); break;
    case ROW_ENABLE: s.enable = int32Of(argc, argv); break;
    // Both scale rows take values only from the ::Notes form; a message named ::Scale finds the
    // same row but leaves the stored notes alone.
    case ROW_SUB_SCALE:
        if (notes) s.subNotes = intsOf(argc, argv);
        break;
    case ROW_MAIN_SCALE:
        if (notes) s.mainNotes = intsOf(argc, argv);
        break;
    default:
        break;  // breeding only (LockModule), lengths (the lists carry their own), the rating
    }
}
