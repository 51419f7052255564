// The built-in noteout: the end of every note path in a headless run.
// Inlet 0 takes a pitch (sent with the last velocity) or a pitch/velocity
// list; inlet 1 stores the velocity. Whatever else arrives is ignored.
#include <cstdio>

#include "ext.h"
#include "runtime.h"

namespace host::detail {

namespace {

typedef struct _noteout {
    t_object ob;
    long inletNum;
    void *velocityProxy;
    t_atom_long velocity;
} t_noteout;

t_class *noteout_class = nullptr;

void noteout_send(t_atom_long pitch, t_atom_long velocity) {
    Runtime &rt = Runtime::get();
    if (rt.sink) rt.sink->midi(MidiEvent::Kind::Note, 1, pitch, velocity);
}

void *noteout_new(t_atom_long) {
    auto *x = static_cast<t_noteout *>(object_alloc(noteout_class));
    if (!x) return nullptr;
    x->velocityProxy = proxy_new(x, 1, &x->inletNum);
    return x;
}

void noteout_free(t_noteout *x) { object_free(x->velocityProxy); }

void noteout_int(t_noteout *x, t_atom_long n) {
    if (proxy_getinlet(&x->ob) == 1) {
        x->velocity = n;
        return;
    }
    noteout_send(n, x->velocity);
}

void noteout_list(t_noteout *x, t_symbol *, long ac, t_atom *av) {
    if (proxy_getinlet(&x->ob) != 0 || ac != 2) return;
    for (long i = 0; i < 2; ++i)
        if (atom_gettype(av + i) != A_LONG && atom_gettype(av + i) != A_FLOAT) return;
    x->velocity = atom_getlong(av + 1);
    noteout_send(atom_getlong(av), x->velocity);
}

void noteout_ignore(t_noteout *, t_symbol *, long, t_atom *) {}

void noteout_assist(t_noteout *, void *, long m, long a, char *s) {
    if (m == ASSIST_OUTLET) return;
    std::snprintf(s, ASSIST_MAX_STRING_LEN, a == 0 ? "Inlet %ld: Pitch (int) or pitch velocity (list)" : "Inlet %ld: Velocity",
                  a);
}

}  // namespace

void registerBuiltins() {
    if (noteout_class) return;
    t_class *c = class_new("noteout", (method)noteout_new, (method)noteout_free, sizeof(t_noteout), nullptr, A_DEFLONG, 0);
    class_addmethod(c, (method)noteout_int, "int", A_LONG, 0);
    class_addmethod(c, (method)noteout_list, "list", A_GIMME, 0);
    // a float is not a pitch here: take it, and do nothing with it
    class_addmethod(c, (method)noteout_ignore, "float", A_GIMME, 0);
    class_addmethod(c, (method)noteout_ignore, "anything", A_GIMME, 0);
    class_addmethod(c, (method)noteout_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    noteout_class = c;
}

}  // namespace host::detail
