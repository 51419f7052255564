// noteout [CHANNEL]: the note sink at the end of every note path. Inlet 0
// takes a pitch (played with the last velocity), a pitch/velocity list,
// `program N` and `panic`; inlet 1 stores the velocity. Each note becomes a
// `note` line and, when asked for, an event for the output files.
#include <cstdio>
#include <set>

#include "builtin.h"
#include "numeric.h"
#include "runtime.h"

namespace host::builtins {

namespace {

typedef struct _noteout {
    t_object ob;
    long inletNum;
    void *velocityProxy;
    t_atom_long velocity;
    int channel;
    std::set<t_atom_long> *sounding;  // pitches on, for panic
} t_noteout;

t_class *noteout_class = nullptr;

void noteout_emit(t_noteout *x, MidiEvent::Kind kind, t_atom_long value, t_atom_long velocity) {
    emitMidi(x, kind, x->channel, value, velocity);
}

void noteout_play(t_noteout *x, t_atom_long pitch) {
    if (x->velocity > 0)
        x->sounding->insert(pitch);
    else
        x->sounding->erase(pitch);
    noteout_emit(x, MidiEvent::Kind::Note, pitch, x->velocity);
}

void *noteout_new(t_symbol *, long ac, t_atom *av) {
    if (ac > 1) argError("noteout takes at most one creation argument (the channel, 1 to 16)");
    int channel = 1;
    if (ac == 1) {
        if (atom_gettype(av) != A_LONG || av->a_w.w_long < 1 || av->a_w.w_long > 16)
            argError("noteout's channel is a whole number from 1 to 16, not '" + formatAtom(*av) + "'");
        channel = static_cast<int>(av->a_w.w_long);
    }
    auto *x = static_cast<t_noteout *>(object_alloc(noteout_class));
    if (!x) return nullptr;
    x->velocityProxy = proxy_new(x, 1, &x->inletNum);
    x->channel = channel;
    x->sounding = new std::set<t_atom_long>;
    return x;
}

void noteout_free(t_noteout *x) {
    object_free(x->velocityProxy);
    delete x->sounding;
}

void noteout_number(t_noteout *x, t_symbol *sel, long ac, t_atom *av) {
    if (proxy_getinlet(&x->ob) == 1) {
        if (finiteNumber(av)) x->velocity = atom_getlong(av);
        return;
    }
    // a float is not a pitch: noteout takes what it can and leaves the rest
    if (sel == detail::Runtime::get().selectors().sInt && ac == 1) noteout_play(x, atom_getlong(av));
}

void noteout_list(t_noteout *x, t_symbol *sel, long ac, t_atom *av) {
    if (proxy_getinlet(&x->ob) == 1) return reject(x, sel);
    // NaN or infinity is no pitch and no velocity: nothing is played or kept
    if (ac != 2 || !finiteNumber(av) || !finiteNumber(av + 1)) return;
    x->velocity = atom_getlong(av + 1);
    noteout_play(x, atom_getlong(av));
}

void noteout_bang(t_noteout *x) {
    if (proxy_getinlet(&x->ob) == 1) reject(x, gensym("bang"));
}

void noteout_program(t_noteout *x, t_symbol *sel, long ac, t_atom *av) {
    if (proxy_getinlet(&x->ob) == 1 || !oneNumber(ac, av)) return reject(x, sel);
    if (!finiteNumber(av)) return;
    t_atom_long n = atom_getlong(av);
    if (n >= 0 && n <= 127) noteout_emit(x, MidiEvent::Kind::Program, n, 0);
}

void noteout_panic(t_noteout *x, t_symbol *sel, long, t_atom *) {
    if (proxy_getinlet(&x->ob) == 1) return reject(x, sel);
    // the set empties first, so a note line's listener sees the panic done
    std::set<t_atom_long> on;
    on.swap(*x->sounding);
    for (t_atom_long pitch : on) noteout_emit(x, MidiEvent::Kind::Note, pitch, 0);
}

void noteout_anything(t_noteout *x, t_symbol *sel, long, t_atom *) { reject(x, sel); }

void noteout_assist(t_noteout *, void *, long m, long a, char *s) {
    if (m == ASSIST_OUTLET) return;
    const char *text = a == 0   ? "Inlet 0: Pitch (int) or pitch velocity (list); program N, panic"
                       : a == 1 ? "Inlet 1: Velocity (int), stored"
                                : "";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text);
}

}  // namespace

void noteout_setup() {
    t_class *c = class_new("noteout", (method)noteout_new, (method)noteout_free, sizeof(t_noteout), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)noteout_number, "int", A_GIMME, 0);
    class_addmethod(c, (method)noteout_number, "float", A_GIMME, 0);
    class_addmethod(c, (method)noteout_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)noteout_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)noteout_program, "program", A_GIMME, 0);
    class_addmethod(c, (method)noteout_panic, "panic", A_GIMME, 0);
    class_addmethod(c, (method)noteout_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)noteout_assist, "assist", A_CANT, 0);
    registerClass(c);
    noteout_class = c;
}

}  // namespace host::builtins
