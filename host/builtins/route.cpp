// route SYM ...: sends a message out of the outlet of its selector (or of a
// list's first symbol) with the rest of its atoms; anything else leaves the
// last outlet as it came.
#include <cstdio>
#include <vector>

#include "builtin.h"
#include "runtime.h"

namespace host::builtins {

namespace {

typedef struct _route {
    t_object ob;
    std::vector<t_symbol *> *names;
    std::vector<void *> *outs;  // one per name, then the one for the rest
} t_route;

t_class *route_class = nullptr;

// The rest of a matched message: no atom a bang, one number as itself, one
// symbol as a message of that selector, several a list.
void route_rest(void *out, long ac, t_atom *av) {
    if (ac == 0) {
        outlet_bang(out);
    } else if (ac == 1 && atom_gettype(av) == A_LONG) {
        outlet_int(out, av->a_w.w_long);
    } else if (ac == 1 && atom_gettype(av) == A_FLOAT) {
        outlet_float(out, av->a_w.w_float);
    } else if (ac == 1) {
        outlet_anything(out, atom_getsym(av), 0, nullptr);
    } else {
        outlet_anything(out, gensym("list"), static_cast<short>(ac), av);
    }
}

long route_match(const t_route *x, t_symbol *s) {
    for (size_t k = 0; k < x->names->size(); ++k)
        if ((*x->names)[k] == s) return static_cast<long>(k);
    return -1;
}

void *route_new(t_symbol *, long ac, t_atom *av) {
    for (long i = 0; i < ac; ++i)
        if (atom_gettype(av + i) != A_SYM)
            argError("the creation arguments of route are symbols, not '" + formatAtom(av[i]) + "'");
    auto *x = static_cast<t_route *>(object_alloc(route_class));
    if (!x) return nullptr;
    x->names = new std::vector<t_symbol *>;
    x->outs = new std::vector<void *>(static_cast<size_t>(ac) + 1);
    for (long i = 0; i < ac; ++i) x->names->push_back(atom_getsym(av + i));
    // outlets are made right to left
    for (size_t k = x->outs->size(); k-- > 0;) (*x->outs)[k] = outlet_new(x, nullptr);
    return x;
}

void route_free(t_route *x) {
    delete x->names;
    delete x->outs;
}

void route_anything(t_route *x, t_symbol *sel, long ac, t_atom *av) {
    long k = route_match(x, sel);
    if (k >= 0) return route_rest((*x->outs)[static_cast<size_t>(k)], ac, av);
    if (sel == gensym("list") && ac > 0 && atom_gettype(av) == A_SYM) {
        k = route_match(x, atom_getsym(av));
        if (k >= 0) return route_rest((*x->outs)[static_cast<size_t>(k)], ac - 1, av + 1);
    }
    outlet_anything(x->outs->back(), sel, static_cast<short>(ac), av);
}

void route_bang(t_route *x) { route_anything(x, gensym("bang"), 0, nullptr); }

void route_assist(t_route *x, void *, long m, long a, char *s) {
    std::string text;
    auto count = static_cast<long>(x->names->size());
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Messages to sort by their selector";
    if (m == ASSIST_OUTLET && a >= 0 && a < count)
        text = "Outlet " + std::to_string(a) + ": The rest of a " + (*x->names)[static_cast<size_t>(a)]->s_name + " message";
    if (m == ASSIST_OUTLET && a == count) text = "Outlet " + std::to_string(a) + ": Any other message, unchanged";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text.c_str());
}

}  // namespace

void route_setup() {
    t_class *c = class_new("route", (method)route_new, (method)route_free, sizeof(t_route), nullptr, A_GIMME, 0);
    // every message, numbers and bangs included, is sorted by its selector
    class_addmethod(c, (method)route_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)route_anything, "int", A_GIMME, 0);
    class_addmethod(c, (method)route_anything, "float", A_GIMME, 0);
    class_addmethod(c, (method)route_anything, "list", A_GIMME, 0);
    class_addmethod(c, (method)route_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)route_assist, "assist", A_CANT, 0);
    registerClass(c);
    route_class = c;
}

}  // namespace host::builtins
