// The Ensemble class: registration, creation and release, and the handlers
// of its four inlets.
#include <cstdio>
#include <new>

#include "ensemble.h"
#include "numeric.h"

namespace {

// Filled in by ext_main once registration is done; ensemble_new allocates from it, so no instance
// can be made before that.
t_class *ensemble_class = nullptr;

void *ensemble_new(t_atom_long) {
    auto *x = static_cast<t_ensemble *>(object_alloc(ensemble_class));
    if (!x) return nullptr;
    // The callback holds x as a plain pointer. That works because x owns the band and
    // ensemble_free deletes it with the instance. Band's constructor does not call it, so the
    // outlets it sends through may be created further down.
    x->band = new (std::nothrow) ensemble::Band([x](int m, int32_t pitch, int32_t velocity) {
        t_atom pair[2];
        atom_setlong(&pair[0], pitch);
        atom_setlong(&pair[1], velocity);
        outlet_anything(x->noteOutlets[m], gensym("list"), 2, pair);
    });
    if (!x->band) return nullptr;  // the host frees what object_alloc made
    // proxies from the highest number down; the host puts each new outlet
    // left of the earlier ones
    for (long i = ENSEMBLE_INLETS - 1; i >= 1; --i) x->proxies[i - 1] = proxy_new(x, i, &x->inletNum);
    // Created first, so it ends up rightmost as outlet 12. The loop below then runs from module 11
    // down to 0, which leaves module 0 leftmost and makes the outlet number equal the module
    // number.
    x->intervalOutlet = outlet_new(x, nullptr);
    for (int m = ensemble::kModules - 1; m >= 0; --m) x->noteOutlets[m] = outlet_new(x, "list");
    object_post(nullptr, " new Ensemble object instance added to patch...");
    return x;
}

void ensemble_free(t_ensemble *x) {
    for (void *p : x->proxies) object_free(p);
    delete x->band;
}

// A message type has one handler for all four inlets, so handlers ask here where the message came
// in and drop what is not meant for that inlet.
long inletOf(t_ensemble *x) { return proxy_getinlet(&x->ob); }

void ensemble_bang(t_ensemble *x) {
    if (inletOf(x) == 1) x->band->tick();
}

void ensemble_int(t_ensemble *x, t_atom_long n) {
    // Saturated to 32 bits here, then clamped to 0 ... 127 by setPatchKey: 200 plays as 127.
    if (inletOf(x) == 3) x->band->setPatchKey(num::clamp_int<int32_t>(n));
}

void ensemble_float(t_ensemble *x, double f) {
    if (inletOf(x) == 3) x->band->setPatchKey(num::trunc_sat<int32_t>(f));
}

void ensemble_list(t_ensemble *x, t_symbol *, long argc, t_atom *argv) {
    // a key: pitch and velocity, as from a keyboard or a MIDI file
    if (inletOf(x) != 2 || argc != 2 || !argv) return;
    // One symbol in the pair drops the whole message, so a key is never taken with half its data.
    for (int i = 0; i < 2; ++i)
        if (atom_gettype(&argv[i]) != A_LONG && atom_gettype(&argv[i]) != A_FLOAT) return;
    // Both numbers lose their fraction, and Band::key takes a velocity of 0 or less as a release:
    // a velocity of 0.5 becomes 0 and lets the key go.
    x->band->key(num::trunc_sat<int32_t>(atom_getfloat(&argv[0])), num::trunc_sat<int32_t>(atom_getfloat(&argv[1])));
}

// Has no inlet test, so it works from any inlet. It ends the sounding notes but leaves settings,
// positions and held keys alone.
void ensemble_panic(t_ensemble *x) { x->band->panic(); }

// range M LOW HIGH [OCTAVES]: module M plays within LOW ... HIGH (an
// instrument's register), its notes moved by OCTAVES and then by as many
// whole octaves as it takes; range M: where they fall.
void ensemble_range(t_ensemble *x, t_symbol *, long argc, t_atom *argv) {
    if (inletOf(x) != 0) return;
    // False for an empty message too, so argv[0] is read only when there is a first atom and no
    // symbol among them.
    bool numbers = argc >= 1 && argv;
    for (long i = 0; numbers && i < argc; ++i) numbers = atom_gettype(&argv[i]) != A_SYM;
    const double m = numbers ? atom_getfloat(&argv[0]) : -1;
    // The range test is written as a negated "inside" so that NaN fails it as well. It also comes
    // before the cast to long, which therefore sees only 0 ... 11; 3.5 is refused because it
    // differs from 3.
    if (!numbers || (argc != 1 && argc != 3 && argc != 4) || !(m >= 0 && m < ensemble::kModules) || m != static_cast<long>(m)) {
        object_post(nullptr, "Ensemble: range takes a module 0 ... 11, then a low and a high pitch (or none to clear it)");
        return;
    }
    const int module = static_cast<int>(m);
    if (argc == 1) return x->band->clearRegister(module);
    const int32_t low = num::trunc_sat<int32_t>(atom_getfloat(&argv[1]));
    const int32_t high = num::trunc_sat<int32_t>(atom_getfloat(&argv[2]));
    const double octaves = argc == 4 ? atom_getfloat(&argv[3]) : 0;
    // Same form as for the module: NaN and values beyond 10 octaves are refused before the cast,
    // and 1.5 fails the comparison after it.
    if (!(octaves >= -ensemble::Band::kMaxOctaves && octaves <= ensemble::Band::kMaxOctaves) ||
        octaves != static_cast<int32_t>(octaves)) {
        object_post(nullptr, "Ensemble: module %d: a range moves its notes by a whole number of octaves, -10 ... 10", module);
        return;
    }
    // A refusal leaves the earlier register in place. The pitches must lie at least 11 apart: 48
    // 59 is accepted, 48 58 is not.
    if (!x->band->setRegister(module, low, high, static_cast<int32_t>(octaves)))
        object_post(nullptr, "Ensemble: module %d: a range is a low and a high pitch within 0 ... 127, an octave apart or more",
                    module);
}

void ensemble_anything(t_ensemble *x, t_symbol *s, long argc, t_atom *argv) {
    if (inletOf(x) == 0) ensemble_param(x, s, argc, argv);
}

void ensemble_assist(t_ensemble *, void *, long direction, long index, char *text) {
    const char *fmt = nullptr;
    if (direction == ASSIST_OUTLET) {
        if (index >= 0 && index < ensemble::kModules) fmt = "Outlet %ld: Notes of module %ld (pitch velocity)";
        if (index == ENSEMBLE_OUTLET_INTERVAL) fmt = "Outlet %ld: Tick interval in ms (a sixteenth at the tempo)";
    } else {
        if (index == 0) fmt = "Inlet %ld: Solution parameters (the Auditioner's messages), range, panic";
        if (index == 1) fmt = "Inlet %ld: Bang on every sixteenth (a metro)";
        if (index == 2) fmt = "Inlet %ld: Keys held (pitch velocity)";
        if (index == 3) fmt = "Inlet %ld: The key played over without a keyboard (default 60)";
    }
    // The index is passed twice because the note outlets' text names it as outlet and as module.
    // Formats with a single %ld ignore the second one. An index without a text leaves the buffer
    // untouched.
    if (fmt) snprintf(text, ASSIST_MAX_STRING_LEN, fmt, index, index);
}

}  // namespace

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new("Ensemble", (method)ensemble_new, (method)ensemble_free, sizeof(t_ensemble), nullptr,
                           A_DEFLONG, 0);
    class_addmethod(c, (method)ensemble_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)ensemble_int, "int", A_LONG, 0);
    class_addmethod(c, (method)ensemble_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)ensemble_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)ensemble_panic, "panic", A_NOTHING, 0);
    class_addmethod(c, (method)ensemble_range, "range", A_GIMME, 0);
    // Takes the selectors that have no method of their own, which is how the parameter names reach
    // ensemble_param without being registered one by one.
    class_addmethod(c, (method)ensemble_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)ensemble_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    ensemble_class = c;
    object_post(nullptr, "Ensemble object loaded...");
}
