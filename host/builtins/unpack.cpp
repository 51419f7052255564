// unpack ARG ...: a list split into its atoms, atom k out of outlet k, right
// to left; the arguments only count the outlets.
#include <cstdio>
#include <vector>

#include "builtin.h"

namespace host::builtins {

namespace {

struct t_unpack {
    t_object ob;
    std::vector<void *> outs;  // left to right
};

t_class *unpack_class = nullptr;

void *unpack_new(t_symbol *, long ac, t_atom *) {
    auto *x = newRecord<t_unpack>(unpack_class);
    if (!x) return nullptr;
    size_t n = ac > 0 ? static_cast<size_t>(ac) : 2;
    // outlets are made right to left
    x->outs.resize(n);
    for (size_t k = n; k-- > 0;) x->outs[k] = outlet_new(x, nullptr);
    return x;
}

void unpack_free(t_unpack *x) { deleteRecord(x); }

void unpack_atoms(t_unpack *x, const std::vector<t_atom> &atoms) {
    size_t n = std::min(atoms.size(), x->outs.size());
    for (size_t k = n; k-- > 0;) sendAtom(x->outs[k], atoms[k]);
}

void unpack_list(t_unpack *x, t_symbol *, long ac, t_atom *av) {
    unpack_atoms(x, std::vector<t_atom>(av, av + (ac > 0 && av ? ac : 0)));
}

// another selector leads its own list, as in a message box
void unpack_anything(t_unpack *x, t_symbol *sel, long ac, t_atom *av) {
    std::vector<t_atom> atoms(1);
    atom_setsym(&atoms[0], sel);
    atoms.insert(atoms.end(), av, av + (ac > 0 && av ? ac : 0));
    unpack_atoms(x, atoms);
}

void unpack_bang(t_unpack *) {}

void unpack_assist(t_unpack *x, void *, long m, long a, char *s) {
    std::string text;
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: A list to split into its atoms";
    if (m == ASSIST_OUTLET && a >= 0 && static_cast<size_t>(a) < x->outs.size())
        text = "Outlet " + std::to_string(a) + ": Atom " + std::to_string(a) + " of the list";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text.c_str());
}

}  // namespace

void unpack_setup() {
    t_class *c = class_new("unpack", (method)unpack_new, (method)unpack_free, sizeof(t_unpack), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)unpack_list, "int", A_GIMME, 0);
    class_addmethod(c, (method)unpack_list, "float", A_GIMME, 0);
    class_addmethod(c, (method)unpack_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)unpack_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)unpack_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)unpack_assist, "assist", A_CANT, 0);
    registerClass(c);
    unpack_class = c;
}

}  // namespace host::builtins
