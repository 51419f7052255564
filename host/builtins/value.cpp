// float [N] (also f) and int [N] (also i): a stored number, sent when it
// arrives at the left inlet or on a bang; the right inlet stores only.
#include <cstdio>

#include "builtin.h"

namespace host::builtins {

namespace {

// ob stands first because the host expects its header at the start of every instance. The atom in
// value has the kind isInt names: value_store and the two right-inlet methods keep them in step,
// so value_output sends it without converting.
struct t_value {
    t_object ob;
    void *out = nullptr;
    bool isInt = false;
    t_atom value = makeLong(0);
};

struct ValueClass {
    const char *name;
    bool isInt;
    t_class *cls;
};

// Positions matter: the four creation functions below each use a fixed index, and value_setup
// lists them in the same order. cls is null until value_setup fills it, so that has to run before
// the first box is made.
ValueClass value_classes[] = {{"float", false, nullptr}, {"f", false, nullptr}, {"int", true, nullptr}, {"i", true, nullptr}};

// The box decides the kind, not the message: 3.7 stored in an int box becomes 3, and an int 3 in a
// float box becomes 3.0.
void value_store(t_value *x, const t_atom &a) {
    x->value = x->isInt ? makeLong(atom_getlong(&a)) : makeFloat(atom_getfloat(&a));
}

void value_output(t_value *x) { sendAtom(x->out, x->value); }

void *value_make(ValueClass &vc, long ac, t_atom *av) {
    numberArgs(vc.name, ac, av, 1, "the stored number");
    auto *x = newRecord<t_value>(vc.cls);
    if (!x) return nullptr;
    // isInt has to be set before value_store, which reads it to choose the conversion. With no
    // argument, the long 0 becomes 0.0 in a float box.
    x->isInt = vc.isInt;
    value_store(x, ac == 1 ? av[0] : makeLong(0));
    // the right inlet stores: an int inlet (in1) for int, a float one (ft1)
    // for float
    if (x->isInt)
        intin(x, 1);
    else
        floatin(x, 1);
    x->out = outlet_new(x, nullptr);
    return x;
}

// Each name has its own creation function, which ties it to its table entry and so to its class
// and kind.
void *float_new(t_symbol *, long ac, t_atom *av) { return value_make(value_classes[0], ac, av); }
void *f_new(t_symbol *, long ac, t_atom *av) { return value_make(value_classes[1], ac, av); }
void *int_new(t_symbol *, long ac, t_atom *av) { return value_make(value_classes[2], ac, av); }
void *i_new(t_symbol *, long ac, t_atom *av) { return value_make(value_classes[3], ac, av); }

void value_free(t_value *x) { deleteRecord(x); }

// Takes both int and float messages. What goes out is the stored value, not the incoming one, so
// 2.9 at an int box is sent as 2.
void value_number(t_value *x, t_symbol *sel, long ac, t_atom *av) {
    if (!oneNumber(ac, av)) return reject(x, sel);
    value_store(x, *av);
    value_output(x);
}

// These two skip value_store because value_setup registers in1 for the int classes only and ft1
// for the float ones only, so the kind already fits the box.
void value_in1(t_value *x, t_atom_long n) { x->value = makeLong(n); }
void value_ft1(t_value *x, double f) { x->value = makeFloat(f); }

void value_bang(t_value *x) { value_output(x); }

// `set N` stores without sending
void value_set(t_value *x, t_symbol *sel, long ac, t_atom *av) {
    if (!oneNumber(ac, av)) return reject(x, sel);
    value_store(x, *av);
}

// a list at the left: its second number goes right, its first left
void value_list(t_value *x, t_symbol *sel, long ac, t_atom *av) {
    if (ac < 1 || !isNumber(av)) return reject(x, sel);
    value_store(x, av[0]);
    value_output(x);
}

void value_anything(t_value *x, t_symbol *sel, long, t_atom *) { reject(x, sel); }

void value_assist(t_value *x, void *, long m, long a, char *s) {
    const char *text = "";
    if (m == ASSIST_INLET && a == 0)
        text = x->isInt ? "Inlet 0: An int to store and send (a float truncated), bang to send it again, set N"
                        : "Inlet 0: A float to store and send, bang to send it again, set N";
    if (m == ASSIST_INLET && a == 1) text = "Inlet 1: A number, stored without sending";
    if (m == ASSIST_OUTLET && a == 0) text = x->isInt ? "Outlet 0: The stored int" : "Outlet 0: The stored float";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text);
}

}  // namespace

void value_setup() {
    method news[] = {(method)float_new, (method)f_new, (method)int_new, (method)i_new};
    for (size_t i = 0; i < 4; ++i) {
        t_class *c = class_new(value_classes[i].name, news[i], (method)value_free, sizeof(t_value), nullptr, A_GIMME, 0);
        class_addmethod(c, (method)value_number, "int", A_GIMME, 0);
        class_addmethod(c, (method)value_number, "float", A_GIMME, 0);
        class_addmethod(c, (method)value_bang, "bang", A_NOTHING, 0);
        // This choice has to match the right inlet value_make creates: intin delivers as in1,
        // floatin as ft1.
        if (value_classes[i].isInt)
            class_addmethod(c, (method)value_in1, "in1", A_LONG, 0);
        else
            class_addmethod(c, (method)value_ft1, "ft1", A_FLOAT, 0);
        class_addmethod(c, (method)value_set, "set", A_GIMME, 0);
        class_addmethod(c, (method)value_list, "list", A_GIMME, 0);
        class_addmethod(c, (method)value_anything, "anything", A_GIMME, 0);
        class_addmethod(c, (method)value_assist, "assist", A_CANT, 0);
        registerClass(c);
        value_classes[i].cls = c;
    }
}

}  // namespace host::builtins
