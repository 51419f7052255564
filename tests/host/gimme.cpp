// A third-party-style plug-in built only for the tests: its creation takes
// the class symbol and the atoms, as variable-argument creation does; it
// registers one method of a signature the host cannot call, and its
// creation gives up (after allocating) when its argument is negative.
#include "ext.h"

typedef struct _gimme {
    t_object ob;
    void *out;
    t_atom_long arg;
} t_gimme;

static t_class *gimme_class;

static void *gimme_new(t_symbol *s, long ac, t_atom *av) {
    auto *x = static_cast<t_gimme *>(object_alloc(gimme_class));
    if (!x) return nullptr;
    x->out = outlet_new(x, nullptr);
    x->arg = ac > 0 ? atom_getlong(av) : -1000;
    object_post(nullptr, "made %s with %ld atoms", s ? s->s_name : "?", ac);
    if (ac > 0 && x->arg < 0) return nullptr;  // gives up: the host frees what it allocated
    return x;
}

static void gimme_bang(t_gimme *x) { outlet_int(x->out, x->arg); }
static void gimme_two(t_gimme *, t_atom_long, t_atom_long) {}

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new("Gimme", (method)gimme_new, nullptr, (long)sizeof(t_gimme), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)gimme_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)gimme_two, "two", A_LONG, A_LONG, 0);
    class_register(gensym("box"), c);
    gimme_class = c;
}
