// The Auditioner's parameter messages into a module's settings: the name is
// looked up in the solution's parameter table (input form), the scales come
// as their note lists (`...::Notes`), and a module's Banger loads it.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "ensemble.h"
#include "numeric.h"
#include "params.h"
#include "records.h"

namespace {

// A message without values gives 0, not the default in Settings. For beatLen that 0 is then raised
// to 1 where Band reads it.
int32_t int32Of(long argc, const t_atom *argv) { return argc > 0 ? num::clamp_int<int32_t>(atom_getlong(argv)) : 0; }

double doubleOf(long argc, const t_atom *argv) { return argc > 0 ? atom_getfloat(argv) : 0.0; }

// Builds a new list, so a message replaces the old one whole, and an empty message clears it.
// Atoms past kMaxListLen are dropped.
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

bool endsWith(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    // The size is compared first, since the unsigned subtraction would wrap for a name shorter
    // than the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Called after setTempo so that it reports the new length: tempo 4 is 120 bpm, and 60000 / 120 / 4
// gives 125 ms.
void sendInterval(t_ensemble *x) { outlet_float(x->intervalOutlet, x->band->tickMs()); }

}  // namespace

// Most messages just store a value. Pattern settings such as patLen or x0 count from the module's
// next Banger, so they have to be sent before it; settings that Band reads while playing, such as
// beatLen or chordSize, count at once.
void ensemble_param(t_ensemble *x, t_symbol *name, long argc, const t_atom *argv) {
    if (!name || !name->s_name) return;
    // With the count at 0 the helpers above do not touch argv, so a null list reads as an empty
    // one.
    if (argc < 0 || !argv) argc = 0;
    std::string text = name->s_name;
    ensemble::Band &band = *x->band;
    long module = -1;
    if (endsWith(text, "::Banger")) {
        // sscanf's count shows only that the number was read, not that the text after it matched;
        // the endsWith test has already covered the ending.
        if (std::sscanf(text.c_str(), "PlayModule::PatternGen[%ld]::Banger", &module) != 1) return;
        if (module < 0 || module >= ensemble::kModules) return;
        if (!band.load(static_cast<int>(module)))
            object_post(nullptr, "Ensemble: module %ld: pattern too long or too slow; it plays what it had", module);
        return;
    }
    // The table knows the scale rows by their Scale name, so the last five letters, "Notes", are
    // swapped for "Scale" before the lookup. The flag remembers which form came in, because both
    // now find the same row.
    bool notes = endsWith(text, "::Notes");
    if (notes) text.replace(text.size() - 5, 5, "Scale");
    const int32_t row = paramFind(text.c_str(), 1, &module);
    if (row < 0) return;
    // Handled before the scope test because the tempo belongs to no single module. The interval
    // goes out for every tempo message, even when the value is the same.
    if (row == PARAM_ROW_TEMPO) {
        band.setTempo(int32Of(argc, argv));
        sendInterval(x);
        return;
    }
    const t_param &p = params[row];
    if (p.scope != PARAM_MODULE || module < 0 || module >= ensemble::kModules) return;
    ensemble::Settings &s = band.settings(static_cast<int>(module));
    // the row's field in the module record says which setting it is: the
    // table is the one place that names them
    if (p.kind == PARAM_LENGTH) return;  // the lists carry their own lengths
    // Each case is a member's byte offset in t_modvar, a compile-time constant that differs from
    // member to member. A new setting needs its table row, a field in Settings and a case here;
    // without the case it is silently ignored.
    switch (p.field) {
    case offsetof(t_modvar, beatLen): s.beatLen = int32Of(argc, argv); break;
    case offsetof(t_modvar, inputType):
        s.inputType = int32Of(argc, argv);
        // The input type decides which module this one follows, so the cached play order and cycle
        // flags are out of date. They are rebuilt when next needed, so several changes in a row
        // cost one rebuild.
        band.routingChanged();
        break;
    case offsetof(t_modvar, threshTime): s.threshTime = int32Of(argc, argv); break;
    case offsetof(t_modvar, patLen): s.patLen = int32Of(argc, argv); break;
    case offsetof(t_modvar, seqLen): s.seqLen = int32Of(argc, argv); break;
    case offsetof(t_modvar, seqStart): s.seqStart = int32Of(argc, argv); break;
    case offsetof(t_modvar, nMult): s.nMult = int32Of(argc, argv); break;
    case offsetof(t_modvar, x0): s.x0 = doubleOf(argc, argv); break;
    case offsetof(t_modvar, kIncrement): s.kIncrement = doubleOf(argc, argv); break;
    case offsetof(t_modvar, k): s.k = doubleOf(argc, argv); break;
    case offsetof(t_modvar, mult): s.mult = doubleOf(argc, argv); break;
    // Read directly by Band::tick, so a new rhythm is heard without a Banger.
    case offsetof(t_modvar, rythm): s.rythm = intsOf(argc, argv); break;
    case offsetof(t_modvar, dupX0): s.dupX0 = doublesOf(argc, argv); break;
    case offsetof(t_modvar, dupTrans): s.dupTrans = doublesOf(argc, argv); break;
    case offsetof(t_modvar, triggerType): s.triggerType = int32Of(argc, argv); break;
    case offsetof(t_modvar, retrigger): s.retrigger = int32Of(argc, argv); break;
    case offsetof(t_modvar, noteDuration): s.noteDuration = int32Of(argc, argv); break;
    case offsetof(t_modvar, chordSize): s.chordSize = int32Of(argc, argv); break;
    case offsetof(t_modvar, enforceTiming): s.enforceTiming = int32Of(argc, argv); break;
    case offsetof(t_modvar, enforcedLen): s.enforcedLen = int32Of(argc, argv); break;
    case offsetof(t_modvar, octaveRange): s.octaveRange = int32Of(argc, argv); break;
    case offsetof(t_modvar, startPoint): s.startPoint = int32Of(argc, argv); break;
    case offsetof(t_modvar, keyboardTrans): s.keyboardTrans = int32Of(argc, argv); break;
    case offsetof(t_modvar, enableModule): s.enable = int32Of(argc, argv); break;
    // A scale is stored only from its Notes form. The plain Scale message reaches this case too
    // and must not overwrite the note list.
    case offsetof(t_modvar, subScale):
        if (notes) s.subNotes = intsOf(argc, argv);
        break;
    case offsetof(t_modvar, mainScale):
        if (notes) s.mainNotes = intsOf(argc, argv);
        break;
    default:
        break;  // breeding only (LockModule)
    }
}
