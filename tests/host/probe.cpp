// A plug-in built only for the tests: an inlet of every kind, two outlets,
// and handlers that post what reached them and where, so the host's rules
// can be checked without the real objects. Built twice: as Probe (an int
// method, no float method) and as FloatProbe (the other way round).
#include <cstdio>
#include <cstring>

#include "ext.h"

#ifdef PROBE_FLOAT
#define PROBE_NAME "FloatProbe"
#else
#define PROBE_NAME "Probe"
#endif

typedef struct _probe {
    t_object ob;
    long inletNum;
    void *proxy;
    void *intInlet;
    void *floatInlet;
    void *left;
    void *right;
} t_probe;

static t_class *probe_class;
static t_symbol *sym_list;

static long probe_inlet(t_probe *x) { return proxy_getinlet(&x->ob); }

static void probe_bang(t_probe *x) { object_post(nullptr, "bang at %ld", probe_inlet(x)); }

#ifdef PROBE_FLOAT
static void probe_float(t_probe *x, double f) { object_post(nullptr, "float %g at %ld", f, probe_inlet(x)); }
#else
static void probe_int(t_probe *x, t_atom_long n) { object_post(nullptr, "int %lld at %ld", (long long)n, probe_inlet(x)); }
#endif

static void probe_in2(t_probe *x, t_atom_long n) { object_post(nullptr, "in2 %lld at %ld", (long long)n, probe_inlet(x)); }
static void probe_ft3(t_probe *x, double f) { object_post(nullptr, "ft3 %g at %ld", f, probe_inlet(x)); }

static void probe_list(t_probe *x, t_symbol *s, long ac, t_atom *av) {
    char text[256] = "";
    for (long i = 0; i < ac && i < 8; ++i) {
        char one[40];
        switch (atom_gettype(av + i)) {
        case A_LONG: std::snprintf(one, sizeof one, " %lld", (long long)atom_getlong(av + i)); break;
        case A_FLOAT: std::snprintf(one, sizeof one, " %g", atom_getfloat(av + i)); break;
        default: std::snprintf(one, sizeof one, " '%s'", atom_getsym(av + i)->s_name); break;
        }
        std::strncat(text, one, sizeof text - std::strlen(text) - 1);
    }
    object_post(nullptr, "%s%s at %ld", s->s_name, text, probe_inlet(x));
}

// relay: the atoms go out of the left outlet, after a line that says where
// they came in; the inlet is reported again once the chain has run.
static void probe_relay(t_probe *x, t_symbol *, long ac, t_atom *av) {
    object_post(nullptr, "relay at %ld", probe_inlet(x));
    if (ac > 0 && atom_gettype(av) == A_LONG && atom_getlong(av) > 0) {
        t_atom next;
        atom_setlong(&next, atom_getlong(av) - 1);
        outlet_anything(x->left, gensym("relay"), 1, &next);
    }
    object_post(nullptr, "relay done at %ld cell %ld", probe_inlet(x), x->inletNum);
}

// both: the right outlet fires before the left, as objects do
static void probe_both(t_probe *x) {
    t_atom a[2];
    atom_setlong(a, 1);
    atom_setfloat(a + 1, 0.5);
    outlet_anything(x->right, sym_list, 2, a);
    outlet_int(x->left, 7);
    outlet_float(x->left, 2.0);
    outlet_bang(x->left);
}

static void probe_assist(t_probe *, void *, long m, long a, char *s) {
    if (m == ASSIST_OUTLET)
        std::snprintf(s, ASSIST_MAX_STRING_LEN, "Outlet %ld: out", a);
    else if (a != 2)
        std::snprintf(s, ASSIST_MAX_STRING_LEN, "Inlet %ld: in", a);
}

static void *probe_new(t_atom_long arg) {
    t_probe *x = (t_probe *)object_alloc(probe_class);
    x->right = outlet_new(x, nullptr);
    x->left = outlet_new(x, nullptr);
    x->floatInlet = floatin(x, 3);
    x->intInlet = intin(x, 2);
    x->proxy = proxy_new(x, 1, &x->inletNum);
    object_post(nullptr, " new %s %lld", PROBE_NAME, (long long)arg);
    return x;
}

static void probe_free(t_probe *x) {
    object_post(nullptr, "free %s", PROBE_NAME);
    object_free(x->proxy);
}

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new(PROBE_NAME, (method)probe_new, (method)probe_free, sizeof(t_probe), nullptr, A_DEFLONG, 0);
    class_addmethod(c, (method)probe_bang, "bang", A_NOTHING, 0);
#ifdef PROBE_FLOAT
    class_addmethod(c, (method)probe_float, "float", A_FLOAT, 0);
#else
    class_addmethod(c, (method)probe_int, "int", A_LONG, 0);
#endif
    class_addmethod(c, (method)probe_in2, "in2", A_LONG, 0);
    class_addmethod(c, (method)probe_ft3, "ft3", A_FLOAT, 0);
    class_addmethod(c, (method)probe_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)probe_list, "set", A_GIMME, 0);
    class_addmethod(c, (method)probe_relay, "relay", A_GIMME, 0);
    class_addmethod(c, (method)probe_both, "both", A_NOTHING, 0);
    class_addmethod(c, (method)probe_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    probe_class = c;
    object_post(nullptr, "%s object loaded...", PROBE_NAME);
    sym_list = gensym("list");
}
