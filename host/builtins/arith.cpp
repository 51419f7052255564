// + - * / [N]: arithmetic on a left operand that arrives and a stored right
// one. Two ints give an int (64-bit, saturating; / truncates toward zero),
// anything else a float; division by zero gives 0.
#include <cstdio>
#include <limits>
#include <string>

#include "builtin.h"
#include "numeric.h"

namespace host::builtins {

namespace {

enum class Op { Add, Sub, Mul, Div };

struct t_arith {
    t_object ob;
    long inletNum = 0;
    void *rightProxy = nullptr;
    void *out = nullptr;
    Op op = Op::Add;
    // The defaults are ints, so a box made without an argument still gives an int for an int.
    t_atom right = makeLong(0);
    t_atom result = makeLong(0);  // the last result, for a bang
};

struct OpClass {
    const char *name;
    Op op;
    t_class *cls;
};

// The order is shared with the fixed indices in add_new to div_new and with news in arith_setup;
// an entry moved here alone would pair a name with another operation.
OpClass arith_classes[] = {{"+", Op::Add, nullptr}, {"-", Op::Sub, nullptr}, {"*", Op::Mul, nullptr}, {"/", Op::Div, nullptr}};

int64_t sub_sat(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    // The sign of b tells which end was passed: taking away a negative number can only overflow
    // upwards, a positive one only downwards. The smallest int64 minus 1 therefore stays the
    // smallest int64.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

t_atom arith_compute(Op op, const t_atom &l, const t_atom &r) {
    if (atom_gettype(&l) == A_LONG && atom_gettype(&r) == A_LONG) {
        int64_t a = l.a_w.w_long, b = r.a_w.w_long;
        switch (op) {
        case Op::Add:
            return makeLong(num::add_sat(a, b));
        case Op::Sub:
            return makeLong(sub_sat(a, b));
        case Op::Mul:
            return makeLong(num::mul_sat(a, b));
        case Op::Div:
            if (b == 0) return makeLong(0);
            // The quotient would be 2^63, one more than int64 holds, and the plain division is
            // undefined, so it saturates before a / b is reached.
            if (a == std::numeric_limits<int64_t>::min() && b == -1) return makeLong(std::numeric_limits<int64_t>::max());
            // Truncates toward zero: -7 / 2 gives -3.
            return makeLong(a / b);
        }
    }
    // One float operand is enough to come here: 7 and 2.0 divide to 3.5, where two ints give 3.
    double a = atom_getfloat(&l), b = atom_getfloat(&r);
    switch (op) {
    case Op::Add:
        return makeFloat(a + b);
    case Op::Sub:
        return makeFloat(a - b);
    case Op::Mul:
        return makeFloat(a * b);
    case Op::Div:
        // Negative zero also equals 0, so it gives 0.0 too instead of an infinity.
        return makeFloat(b == 0 ? 0.0 : a / b);
    }
    return makeLong(0);
}

void arith_output(t_arith *x) {
    // sendAtom takes a reference, and a patch that loops back into this box can replace x->result
    // during the send; the copy keeps the atom being sent unchanged.
    t_atom r = x->result;
    sendAtom(x->out, r);
}

void arith_left(t_arith *x, const t_atom &left) {
    // Stored before it is sent, so a bang that comes back during the output already repeats the
    // new result.
    x->result = arith_compute(x->op, left, x->right);
    arith_output(x);
}

void *arith_make(OpClass &oc, long ac, t_atom *av) {
    // Throws on bad arguments, so it runs before the record and its proxy exist and nothing has to
    // be undone.
    numberArgs(oc.name, ac, av, 1, "the right operand");
    auto *x = newRecord<t_arith>(oc.cls);
    if (!x) return nullptr;
    x->op = oc.op;
    if (ac == 1) x->right = av[0];
    // Gives a bang something to send before the first number: "- 5" starts at 0 - 5 = -5, and "+
    // 5" at 5.
    x->result = arith_compute(x->op, makeLong(0), x->right);
    x->rightProxy = proxy_new(x, 1, &x->inletNum);
    x->out = outlet_new(x, nullptr);
    return x;
}

void *add_new(t_symbol *, long ac, t_atom *av) { return arith_make(arith_classes[0], ac, av); }
void *sub_new(t_symbol *, long ac, t_atom *av) { return arith_make(arith_classes[1], ac, av); }
void *mul_new(t_symbol *, long ac, t_atom *av) { return arith_make(arith_classes[2], ac, av); }
void *div_new(t_symbol *, long ac, t_atom *av) { return arith_make(arith_classes[3], ac, av); }

void arith_free(t_arith *x) {
    // The proxy goes first, while the record that holds its pointer and inlet cell is still alive.
    object_free(x->rightProxy);
    deleteRecord(x);
}

void arith_number(t_arith *x, t_symbol *sel, long ac, t_atom *av) {
    if (!oneNumber(ac, av)) return reject(x, sel);
    if (proxy_getinlet(&x->ob) == 1) {
        // The right operand is stored with its type and sends nothing; the next left value uses
        // it.
        x->right = *av;
        return;
    }
    arith_left(x, *av);
}

void arith_bang(t_arith *x) {
    if (proxy_getinlet(&x->ob) == 1) return reject(x, gensym("bang"));
    arith_output(x);
}

void arith_list(t_arith *x, t_symbol *sel, long ac, t_atom *av) {
    if (proxy_getinlet(&x->ob) == 1 || ac < 1 || !isNumber(av)) return reject(x, sel);
    // The right operand is set before the left one computes, so the list "10 3" into "-" gives 7.
    // A second atom that is no number leaves the stored operand in place, and further atoms are
    // ignored.
    if (ac >= 2 && isNumber(av + 1)) x->right = av[1];
    arith_left(x, av[0]);
}

void arith_anything(t_arith *x, t_symbol *sel, long, t_atom *) { reject(x, sel); }

void arith_assist(t_arith *, void *, long m, long a, char *s) {
    const char *text = "";
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Left operand (sends the result), bang (sends it again), or a list of both";
    if (m == ASSIST_INLET && a == 1) text = "Inlet 1: Right operand, stored";
    if (m == ASSIST_OUTLET && a == 0) text = "Outlet 0: The result";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text);
}

}  // namespace

void arith_setup() {
    method news[] = {(method)add_new, (method)sub_new, (method)mul_new, (method)div_new};
    for (size_t i = 0; i < 4; ++i) {
        t_class *c = class_new(arith_classes[i].name, news[i], (method)arith_free, sizeof(t_arith), nullptr, A_GIMME, 0);
        // A_GIMME hands over the atom itself, so one handler serves both selectors and
        // arith_compute can still tell int from float.
        class_addmethod(c, (method)arith_number, "int", A_GIMME, 0);
        class_addmethod(c, (method)arith_number, "float", A_GIMME, 0);
        class_addmethod(c, (method)arith_bang, "bang", A_NOTHING, 0);
        class_addmethod(c, (method)arith_list, "list", A_GIMME, 0);
        class_addmethod(c, (method)arith_anything, "anything", A_GIMME, 0);
        class_addmethod(c, (method)arith_assist, "assist", A_CANT, 0);
        registerClass(c);
        // arith_make allocates from this pointer, so no box can be made before it is set.
        arith_classes[i].cls = c;
    }
}

}  // namespace host::builtins
