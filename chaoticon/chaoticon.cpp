// The Chaoticon class: creation and release, the messages of the eleven
// inlets, the recompute routine every accepted message ends in, and the help
// texts. Each setter takes one parameter and ends with the recompute
// routine; the duplicate lists keep their atoms as they came. A message
// whose sizes would go beyond the bounds of limits.cpp is refused before
// anything changes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chaoticon.h"
#include "numeric.h"
#include "work.h"

namespace {

t_class *chaoticon_class;
t_symbol *chaoticon_sym_list;

// A list replaces the array only when it is longer than the count in use.
bool storeList(t_atom **array, int32_t *len, int32_t count, const t_atom *atoms) {
    if (count > *len) {
        t_atom *fresh = static_cast<t_atom *>(calloc(static_cast<size_t>(count), sizeof(t_atom)));
        if (!fresh) return false;
        free(*array);
        *array = fresh;
    }
    if (count > 0) memcpy(*array, atoms, static_cast<size_t>(count) * sizeof(t_atom));
    *len = count;
    return true;
}

// A single value reuses the array whenever there is one.
bool storeOne(t_atom **array, int32_t *len, double value) {
    if (!*array) {
        *array = static_cast<t_atom *>(calloc(1, sizeof(t_atom)));
        if (!*array) return false;
    }
    atom_setfloat(&(*array)[0], value);
    *len = 1;
    return true;
}

long inletOf(t_chaoticon *x) { return proxy_getinlet((t_object *)x); }

void *chaoticon_new(t_atom_long) {
    t_chaoticon *x = (t_chaoticon *)object_alloc(chaoticon_class);
    if (!x) return NULL;
    // inlets from the right: proxies and number inlets share the numbering
    x->outlet = outlet_new(x, NULL);
    x->x0FitProxy = proxy_new(x, 10, &x->inletNum);
    floatin(x, 9);
    x->dupTransProxy = proxy_new(x, 8, &x->inletNum);
    x->dupX0Proxy = proxy_new(x, 7, &x->inletNum);
    floatin(x, 6);
    floatin(x, 5);
    floatin(x, 4);
    intin(x, 3);
    intin(x, 2);
    intin(x, 1);

    x->patLen = 32;
    x->seqStart = 0;
    x->seqLen = 16;
    x->nMult = 1;
    x->k = 3.75;
    x->x0 = 0.01;
    x->kIncrement = 0.001953125;
    x->kIncEff = 0.001953125;
    x->mult = 10.0;
    x->inletNum = 0;
    // no duplicate lists until one arrives; both units start at 1
    x->dupX0 = x->dupTrans = NULL;
    x->dupX0Len = x->dupTransLen = 0;
    x->x0Mult = x->kIncMult = 1.0;
    x->work = new chaoticon_work;
    object_post(NULL, " new Chaoticon object instance added to patch...");
    return x;
}

void chaoticon_free(t_chaoticon *x) {
    object_free(x->dupX0Proxy);
    object_free(x->dupTransProxy);
    object_free(x->x0FitProxy);
    free(x->dupX0);
    free(x->dupTrans);
    delete x->work;
}

// The recompute routine: refits both multipliers and sends the pattern, or
// at inlet 10 refits x0Mult alone and reports it on the console.
void chaoticon_bang(t_chaoticon *x) {
    if (inletOf(x) == 10) {
        x->x0Mult = instanceX0Mult(x);
        object_post(NULL, "X0 MULT %0.19G", x->x0Mult);
        return;
    }
    x->kIncMult = instanceKIncMult(x);  // with the x0Mult of the previous fit
    x->x0Mult = instanceX0Mult(x);
    t_atom *argvOut = NULL;
    int32_t argvOutLen = 0;
    instancePattern(x, &argvOut, &argvOutLen);
    // the list is ours until the send returns, which may come back into this object
    outlet_anything(x->outlet, chaoticon_sym_list, (short)argvOutLen, argvOut);
    free(argvOut);
}

// Sets one integer parameter when the update it starts stays within bounds.
void setInt(t_chaoticon *x, int32_t t_chaoticon::*field, int32_t chaoticon_sizes::*size, t_atom_long n) {
    chaoticon_sizes s = sizesOf(x);
    s.*size = num::clamp_int<int32_t>(n);
    if (!admits(x, s)) return;
    x->*field = s.*size;
    chaoticon_bang(x);
}

// A single number at inlet 7 or 8 is the whole duplicate list.
void setOne(t_chaoticon *x, long inlet, double value) {
    chaoticon_sizes s = sizesOf(x);
    (inlet == 7 ? s.dupX0Len : s.dupTransLen) = 1;
    if (!admits(x, s)) return;
    const bool stored = inlet == 7 ? storeOne(&x->dupX0, &x->dupX0Len, value)
                                   : storeOne(&x->dupTrans, &x->dupTransLen, value);
    if (stored) chaoticon_bang(x);
}

void chaoticon_int(t_chaoticon *x, t_atom_long n) {
    switch (inletOf(x)) {
    case 8:
        // integers are 32-bit values here as at every other inlet
        setOne(x, 8, static_cast<double>(num::clamp_int<int32_t>(n)));
        return;
    case 7:
        object_post(NULL, "Wrong inlet");
        return;
    case 0:
    case 10:  // at inlet 10 the update is the x0 fit alone
        setInt(x, &t_chaoticon::patLen, &chaoticon_sizes::patLen, n);
        return;
    default:
        return;
    }
}

void chaoticon_float(t_chaoticon *x, double f) {
    switch (inletOf(x)) {
    case 7:
        setOne(x, 7, f);
        return;
    case 8:
        object_post(NULL, "Wrong inlet");
        return;
    default:  // a float at inlet 0 or 10 means nothing
        return;
    }
}

void chaoticon_list(t_chaoticon *x, t_symbol *, long argc, t_atom *argv) {
    const int32_t count = argv ? num::clamp_int<int32_t>(argc < 0 ? 0 : argc) : 0;
    const long inlet = inletOf(x);
    if (inlet == 7 || inlet == 8) {
        chaoticon_sizes s = sizesOf(x);
        (inlet == 7 ? s.dupX0Len : s.dupTransLen) = count;
        if (!admits(x, s)) return;
        bool stored = inlet == 7 ? storeList(&x->dupX0, &x->dupX0Len, count, argv)
                                 : storeList(&x->dupTrans, &x->dupTransLen, count, argv);
        if (!stored) return;
    }
    // at inlets 0 and 10 the contents mean nothing: just the update
    chaoticon_bang(x);
}

void chaoticon_in1(t_chaoticon *x, t_atom_long n) { setInt(x, &t_chaoticon::seqStart, &chaoticon_sizes::seqStart, n); }
void chaoticon_in2(t_chaoticon *x, t_atom_long n) { setInt(x, &t_chaoticon::seqLen, &chaoticon_sizes::seqLen, n); }
void chaoticon_in3(t_chaoticon *x, t_atom_long n) { setInt(x, &t_chaoticon::nMult, &chaoticon_sizes::nMult, n); }

void chaoticon_ft4(t_chaoticon *x, double f) {
    // K beyond 0 ... 4 sends the orbit away; NaN is taken as 0 like any number conversion
    x->k = f >= 4 ? 4.0 : f > 0 ? f : 0.0;
    chaoticon_bang(x);
}

void chaoticon_ft5(t_chaoticon *x, double f) {
    x->x0 = f;
    chaoticon_bang(x);
}

void chaoticon_ft6(t_chaoticon *x, double f) {
    x->kIncrement = f;
    chaoticon_bang(x);
}

void chaoticon_ft9(t_chaoticon *x, double f) {
    x->mult = f;
    chaoticon_bang(x);
}

void chaoticon_assist(t_chaoticon *, void *, long direction, long index, char *text) {
    static const char *const inlets[] = {
        "Inlet %ld: Pattern length",
        "Inlet %ld: Sequence start",
        "Inlet %ld: Sequence length",
        "Inlet %ld: Operand 2 N multiplier (spaces between iterations)",
        "Inlet %ld: Operand 3 K parameter",
        "Inlet %ld: Operand 4 x0",
        "Inlet %ld: Operand 5 K increment",
        "Inlet %ld: x0 values for duplicates (list, increases pattern length)",
        "Inlet %ld: Transposition values for duplicates (list, increases pattern length)",
        "Inlet %ld: Note value multiplier",
    };
    if (direction == ASSIST_OUTLET)
        snprintf(text, ASSIST_MAX_STRING_LEN, "Sum of Squares of Inlets");
    else if (index >= 0 && index < 10)
        snprintf(text, ASSIST_MAX_STRING_LEN, inlets[index], index);
}

}  // namespace

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new("Chaoticon", (method)chaoticon_new, (method)chaoticon_free, (long)sizeof(t_chaoticon),
                           0L, A_DEFLONG, 0);
    // inlet 0 (int, float and list also arrive from the proxies of 7, 8 and 10)
    class_addmethod(c, (method)chaoticon_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)chaoticon_int, "int", A_LONG, 0);
    class_addmethod(c, (method)chaoticon_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)chaoticon_list, "list", A_GIMME, 0);
    // the number inlets 1 ... 6 and 9
    class_addmethod(c, (method)chaoticon_in1, "in1", A_LONG, 0);
    class_addmethod(c, (method)chaoticon_in2, "in2", A_LONG, 0);
    class_addmethod(c, (method)chaoticon_in3, "in3", A_LONG, 0);
    class_addmethod(c, (method)chaoticon_ft4, "ft4", A_FLOAT, 0);
    class_addmethod(c, (method)chaoticon_ft5, "ft5", A_FLOAT, 0);
    class_addmethod(c, (method)chaoticon_ft6, "ft6", A_FLOAT, 0);
    class_addmethod(c, (method)chaoticon_ft9, "ft9", A_FLOAT, 0);
    class_addmethod(c, (method)chaoticon_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    chaoticon_class = c;
    object_post(NULL, "Chaoticon object loaded...");
    chaoticon_sym_list = gensym("list");
}
