// select ARG ... (also sel): a bang out of the outlet of the argument that a
// number or symbol equals; anything else leaves the last outlet unchanged.
#include <cstdio>
#include <vector>

#include "builtin.h"

namespace host::builtins {

namespace {

// Compares each number or symbol with a row of arguments and bangs the outlet of the first that is
// equal. The handlers turn their input into one atom for select_match, which sends the original
// message out of the last outlet when nothing is equal. outs always has one more entry than args,
// so an argument's index is also its outlet's. With a single argument there is a second inlet that
// replaces it. The names select and sel are separate classes that share all of this except the
// constructor.
struct t_select {
    t_object ob;
    long inletNum = 0;
    void *argProxy = nullptr;  // only with one argument
    std::vector<t_atom> args;
    std::vector<void *> outs;  // one per argument, then the rest
};

t_class *select_classes[2] = {nullptr, nullptr};  // select, sel

// ints and floats compare by value; symbols by identity
bool select_equal(const t_atom &a, const t_atom &b) {
    if (isNumber(&a) && isNumber(&b)) {
        // Two ints are compared as ints, since large neighbouring values can become equal as
        // floats. With a float on either side, 1 and 1.0 are equal.
        if (atom_gettype(&a) == A_LONG && atom_gettype(&b) == A_LONG) return a.a_w.w_long == b.a_w.w_long;
        return atom_getfloat(&a) == atom_getfloat(&b);
    }
    return atom_gettype(&a) == A_SYM && atom_gettype(&b) == A_SYM && atom_getsym(&a) == atom_getsym(&b);
}

void *select_make(t_class *c, long ac, t_atom *av) {
    auto *x = newRecord<t_select>(c);
    if (!x) return nullptr;
    x->args.assign(av, av + (ac > 0 && av ? ac : 0));
    // Without arguments it compares with the int 0, and as that counts as one argument it has the
    // second inlet too.
    if (x->args.empty()) x->args.push_back(makeLong(0));
    if (x->args.size() == 1) x->argProxy = proxy_new(x, 1, &x->inletNum);
    x->outs.resize(x->args.size() + 1);
    // outlets are made right to left
    for (size_t k = x->outs.size(); k-- > 0;) x->outs[k] = outlet_new(x, nullptr);
    return x;
}

void *select_new(t_symbol *, long ac, t_atom *av) { return select_make(select_classes[0], ac, av); }
void *sel_new(t_symbol *, long ac, t_atom *av) { return select_make(select_classes[1], ac, av); }

void select_free(t_select *x) {
    if (x->argProxy) object_free(x->argProxy);
    deleteRecord(x);
}

// The search ends at the first match, so in `select 5 5` the second outlet never bangs.
void select_match(t_select *x, const t_atom &a, t_symbol *sel, long ac, t_atom *av) {
    for (size_t k = 0; k < x->args.size(); ++k)
        if (select_equal(x->args[k], a)) return (void)outlet_bang(x->outs[k]);
    sendMessage(x->outs.back(), sel, ac, av);
}

void select_number(t_select *x, t_symbol *sel, long ac, t_atom *av) {
    if (!oneNumber(ac, av)) return reject(x, sel);
    if (proxy_getinlet(&x->ob) == 1) {
        // Inlet 1 exists only with one argument, so element 0 is the one to replace. The whole
        // atom is copied, so a number can take the place of a symbol.
        x->args[0] = *av;
        return;
    }
    select_match(x, *av, sel, ac, av);
}

// a symbol: a message with that selector and no atoms, or `symbol S`
void select_anything(t_select *x, t_symbol *sel, long ac, t_atom *av) {
    // `foo` and `symbol foo` both compare as the symbol foo. select_match still gets the message
    // as it came, so an unmatched `symbol foo` leaves as `symbol foo`.
    bool symbolMessage = sel == gensym("symbol") && ac == 1 && atom_gettype(av) == A_SYM;
    t_atom sym;
    atom_setsym(&sym, symbolMessage ? atom_getsym(av) : sel);
    if (proxy_getinlet(&x->ob) == 1) {
        if (ac != 0 && !symbolMessage) return reject(x, sel);
        x->args[0] = sym;
        return;
    }
    // A selector with atoms, such as `foo 1 2`, is not a plain symbol: it passes on uncompared
    // here, while inlet 1 rejects it.
    if (ac != 0 && !symbolMessage) return sendMessage(x->outs.back(), sel, ac, av);
    select_match(x, sym, sel, ac, av);
}

// Lists are passed on without a comparison, whatever they hold.
void select_list(t_select *x, t_symbol *sel, long ac, t_atom *av) {
    if (proxy_getinlet(&x->ob) == 1) return reject(x, sel);
    sendMessage(x->outs.back(), sel, ac, av);
}

void select_bang(t_select *x) {
    if (proxy_getinlet(&x->ob) == 1) return reject(x, gensym("bang"));
    outlet_bang(x->outs.back());
}

// The text is built from the current arguments, so it shows a value replaced through inlet 1.
void select_assist(t_select *x, void *, long m, long a, char *s) {
    std::string text;
    auto n = static_cast<long>(x->args.size());
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: A number or symbol to compare";
    if (m == ASSIST_INLET && a == 1 && n == 1) text = "Inlet 1: The value to compare with, replaced";
    if (m == ASSIST_OUTLET && a >= 0 && a < n)
        text = "Outlet " + std::to_string(a) + ": Bang when the input is " + formatAtom(x->args[static_cast<size_t>(a)]);
    if (m == ASSIST_OUTLET && a == n) text = "Outlet " + std::to_string(a) + ": Any other input, unchanged";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text.c_str());
}

t_class *select_register(const char *name, method mnew) {
    t_class *c = class_new(name, mnew, (method)select_free, sizeof(t_select), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)select_number, "int", A_GIMME, 0);
    class_addmethod(c, (method)select_number, "float", A_GIMME, 0);
    class_addmethod(c, (method)select_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)select_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)select_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)select_assist, "assist", A_CANT, 0);
    registerClass(c);
    return c;
}

}  // namespace

// Each constructor reads a fixed slot of select_classes, so the index here must match the one in
// select_new or sel_new.
void select_setup() {
    select_classes[0] = select_register("select", (method)select_new);
    select_classes[1] = select_register("sel", (method)sel_new);
}

}  // namespace host::builtins
