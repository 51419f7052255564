// The messages of the eleven inlets. Each setter takes one parameter and
// ends with the recompute routine; the duplicate lists keep their atoms as
// they came. A message whose sizes would go beyond the bounds of limits.cpp
// is refused before anything changes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "numeric.h"
#include "work.h"

namespace {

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

// Sets one integer parameter when the update it starts stays within bounds.
void setInt(t_chaoticon *x, int32_t t_chaoticon::*field, int32_t chaoticon_sizes::*size, t_atom_long n) {
    chaoticon_sizes s = chaoticon_sizesOf(x);
    s.*size = num::clamp_int<int32_t>(n);
    if (!chaoticon_admits(x, s)) return;
    x->*field = s.*size;
    chaoticon_bang(x);
}

}  // namespace

void chaoticon_int(t_chaoticon *x, t_atom_long n) {
    switch (inletOf(x)) {
    case 8: {
        chaoticon_sizes s = chaoticon_sizesOf(x);
        s.dupTransLen = 1;
        // integers are 32-bit values here as at every other inlet
        const double value = static_cast<double>(num::clamp_int<int32_t>(n));
        if (!chaoticon_admits(x, s) || !storeOne(&x->dupTrans, &x->dupTransLen, value)) return;
        chaoticon_bang(x);
        return;
    }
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
    case 7: {
        chaoticon_sizes s = chaoticon_sizesOf(x);
        s.dupX0Len = 1;
        if (!chaoticon_admits(x, s) || !storeOne(&x->dupX0, &x->dupX0Len, f)) return;
        chaoticon_bang(x);
        return;
    }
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
        chaoticon_sizes s = chaoticon_sizesOf(x);
        (inlet == 7 ? s.dupX0Len : s.dupTransLen) = count;
        if (!chaoticon_admits(x, s)) return;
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
