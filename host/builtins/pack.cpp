// pack ARG ...: a list of one element an argument, one inlet each; the left
// inlet stores its element and sends the whole list.
#include <cstdio>
#include <vector>

#include "builtin.h"

namespace host::builtins {

namespace {

// Collects numbers from several inlets into one list. The inlet number is also the index of the
// element, so a number goes through pack_store into its own slot, and inlet 0 then sends the whole
// list through pack_output. The creation arguments fix how many elements there are and the type of
// each; later input changes only the values.
struct t_pack {
    t_object ob;
    long inletNum = 0;
    std::vector<void *> proxies;   // inlets 1..n-1
    std::vector<t_atom> elements;  // each keeps the type of its argument
    void *out = nullptr;
};

t_class *pack_class = nullptr;

// Stores a number as element k, converted to that element's type.
void pack_store(t_pack *x, size_t k, const t_atom &a) {
    // The stored element decides the type, not the incoming atom: an int 3 sent to an f element is
    // kept as 3.0.
    t_atom &e = x->elements[k];
    if (atom_gettype(&e) == A_LONG)
        atom_setlong(&e, atom_getlong(&a));
    else
        atom_setfloat(&e, atom_getfloat(&a));
}

void pack_output(t_pack *x) {
    // The list is sent from a copy because its chain may come back and store into an element while
    // a receiver is still reading the atoms.
    std::vector<t_atom> copy = x->elements;
    outlet_anything(x->out, gensym("list"), static_cast<short>(copy.size()), copy.data());
}

void *pack_new(t_symbol *, long ac, t_atom *av) {
    std::vector<t_atom> elements;
    for (long i = 0; i < ac; ++i) {
        const t_atom &a = av[i];
        if (atom_gettype(&a) == A_LONG || atom_gettype(&a) == A_FLOAT) {
            elements.push_back(a);
        } else if (atom_getsym(&a) == gensym("i")) {
            elements.push_back(makeLong(0));
        } else if (atom_getsym(&a) == gensym("f")) {
            elements.push_back(makeFloat(0));
        } else {
            argError("the creation arguments of pack are i, f or numbers, not '" + formatAtom(a) + "'");
        }
    }
    // Without arguments it acts as `pack 0 0`: two int elements.
    if (elements.empty()) elements = {makeLong(0), makeLong(0)};
    auto *x = newRecord<t_pack>(pack_class);
    if (!x) return nullptr;
    x->elements = std::move(elements);
    // Element 0 uses the object's own inlet, so `pack 1 2 3` makes two proxies, for inlets 1 and
    // 2.
    for (size_t k = 1; k < x->elements.size(); ++k) x->proxies.push_back(proxy_new(x, static_cast<long>(k), &x->inletNum));
    x->out = outlet_new(x, "list");
    return x;
}

// The vector of proxies lives in the record, so they are freed before it is deleted.
void pack_free(t_pack *x) {
    for (void *p : x->proxies) object_free(p);
    deleteRecord(x);
}

void pack_number(t_pack *x, t_symbol *sel, long ac, t_atom *av) {
    if (!oneNumber(ac, av)) return reject(x, sel);
    long k = proxy_getinlet(&x->ob);
    pack_store(x, static_cast<size_t>(k), *av);
    if (k == 0) pack_output(x);
}

void pack_bang(t_pack *x) {
    if (proxy_getinlet(&x->ob) != 0) return reject(x, gensym("bang"));
    pack_output(x);
}

// Atoms are matched to elements by place and the list is sent once, at the end. An atom that isn't
// a number leaves its element alone, as does a list that is too short, and extra atoms are
// dropped: with 1 2 3 stored, `9 x` sends 9 2 3.
void pack_list(t_pack *x, t_symbol *sel, long ac, t_atom *av) {
    if (proxy_getinlet(&x->ob) != 0) return reject(x, sel);
    for (long i = 0; i < ac && static_cast<size_t>(i) < x->elements.size(); ++i)
        if (isNumber(av + i)) pack_store(x, static_cast<size_t>(i), av[i]);
    pack_output(x);
}

void pack_anything(t_pack *x, t_symbol *sel, long, t_atom *) { reject(x, sel); }

void pack_assist(t_pack *x, void *, long m, long a, char *s) {
    std::string text;
    auto n = static_cast<long>(x->elements.size());
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Element 0 (stores and sends the list), bang, or a list of elements";
    if (m == ASSIST_INLET && a > 0 && a < n) text = "Inlet " + std::to_string(a) + ": Element " + std::to_string(a) + ", stored";
    if (m == ASSIST_OUTLET && a == 0) text = "Outlet 0: The list of every element";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text.c_str());
}

}  // namespace

void pack_setup() {
    t_class *c = class_new("pack", (method)pack_new, (method)pack_free, sizeof(t_pack), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)pack_number, "int", A_GIMME, 0);
    class_addmethod(c, (method)pack_number, "float", A_GIMME, 0);
    class_addmethod(c, (method)pack_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)pack_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)pack_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)pack_assist, "assist", A_CANT, 0);
    registerClass(c);
    pack_class = c;
}

}  // namespace host::builtins
