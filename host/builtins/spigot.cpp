// spigot [N]: passes every message at the left inlet unchanged while open;
// the right inlet opens it with a nonzero number and closes it with 0.
#include <cstdio>

#include "builtin.h"

namespace host::builtins {

namespace {

struct t_spigot {
    t_object ob;
    void *out = nullptr;
    bool open = false;
};

t_class *spigot_class = nullptr;

void *spigot_new(t_symbol *, long ac, t_atom *av) {
    numberArgs("spigot", ac, av, 1, "the starting state: nonzero is open");
    auto *x = newRecord<t_spigot>(spigot_class);
    if (!x) return nullptr;
    x->open = ac == 1 && atom_getfloat(av) != 0;
    floatin(x, 1);  // open or close: numbers only, as ft1
    x->out = outlet_new(x, nullptr);
    return x;
}

void spigot_free(t_spigot *x) { deleteRecord(x); }

void spigot_anything(t_spigot *x, t_symbol *sel, long ac, t_atom *av) {
    if (x->open) sendMessage(x->out, sel, ac, av);
}

void spigot_ft1(t_spigot *x, double state) {
    x->open = state != 0;  // NaN is nonzero: open, as in other hosts
}

void spigot_bang(t_spigot *x) { spigot_anything(x, gensym("bang"), 0, nullptr); }

void spigot_assist(t_spigot *, void *, long m, long a, char *s) {
    const char *text = "";
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Any message, passed on while open";
    if (m == ASSIST_INLET && a == 1) text = "Inlet 1: Nonzero opens, 0 closes";
    if (m == ASSIST_OUTLET && a == 0) text = "Outlet 0: The messages let through";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text);
}

}  // namespace

void spigot_setup() {
    t_class *c = class_new("spigot", (method)spigot_new, (method)spigot_free, sizeof(t_spigot), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)spigot_bang, "bang", A_NOTHING, 0);
    for (const char *sel : {"int", "float", "list", "anything"}) class_addmethod(c, (method)spigot_anything, sel, A_GIMME, 0);
    class_addmethod(c, (method)spigot_ft1, "ft1", A_FLOAT, 0);
    class_addmethod(c, (method)spigot_assist, "assist", A_CANT, 0);
    registerClass(c);
    spigot_class = c;
}

}  // namespace host::builtins
