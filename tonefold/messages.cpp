// What Tonefold does with a list or an int: store, test the main scale,
// fit and send.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "fit.h"
#include "numeric.h"
#include "tonefold.h"

void tonefold_store(t_atom **array, int32_t *len, long n, const t_atom *atoms) {
    // the array is replaced only by a longer list and never shrinks
    if (n > *len) {
        std::free(*array);
        *array = static_cast<t_atom *>(std::calloc(static_cast<size_t>(n), sizeof(t_atom)));
        if (!*array) {
            *len = 0;
            return;
        }
    }
    if (n > 0) std::memcpy(*array, atoms, static_cast<size_t>(n) * sizeof(t_atom));
    *len = static_cast<int32_t>(n);
}

void tonefold_chromatic_test(t_tonefold *x) {
    // four notes a semitone apart within the first 16 atoms (the header
    // included) make the scale chromatic
    int run = 0;
    for (int32_t i = 1; i < x->mainScaleLen && i < 16 && run <= 2; ++i) {
        const t_atom_long prev = atom_getlong(&x->mainScale[i - 1]);
        const t_atom_long cur = atom_getlong(&x->mainScale[i]);
        if (prev < std::numeric_limits<t_atom_long>::max() && cur == prev + 1)
            ++run;
        else
            run = 0;
    }
    x->chromatic = run > 2 ? 1 : 0;
    object_post(nullptr, x->chromatic ? "CROMATIC" : "NON CHROMATIC");
}

void tonefold_output(t_tonefold *x) {
    const size_t n = static_cast<size_t>(x->patternLen);
    std::vector<int32_t> notes(n, TONEFOLD_MISSING_NOTE);
    const bool complete = x->pattern && x->keys && x->mainScale && x->subScale && x->patternLen > 0 &&
                          x->keysLen > 0 && x->mainScaleLen > 0 && x->subScaleLen > 0;
    if (complete) {
        const t_fitinput in = {{x->pattern, x->patternLen},     {x->keys, x->keysLen},
                               {x->mainScale, x->mainScaleLen}, {x->subScale, x->subScaleLen},
                               x->scaleSize,                    x->octaveRange,
                               x->chromatic};
        tonefold_fit(&in, notes.data());
    }
    // built in memory of our own: what the send sets off may come back here
    std::vector<t_atom> atoms(n);
    for (size_t i = 0; i < n; ++i) atom_setlong(&atoms[i], notes[i]);
    outlet_anything(x->outlet, tonefold_sym_list, static_cast<short>(n), atoms.data());
}

void tonefold_list(t_tonefold *x, t_symbol *, long argc, t_atom *argv) {
    const long inlet = proxy_getinlet((t_object *)x);
    if (argc < 0 || !argv) argc = 0;
    if (inlet >= 0 && inlet <= 3 && argc > TONEFOLD_MAX_LIST) {
        // a longer list could not be sent on, nor do normal patches make one
        object_post(nullptr, "Tonefold: list of %ld atoms on inlet %ld refused (at most %ld)", argc, inlet,
                    TONEFOLD_MAX_LIST);
        return;
    }
    switch (inlet) {
    case 0:
        tonefold_store(&x->pattern, &x->patternLen, argc, argv);
        break;
    case 1:
        tonefold_store(&x->keys, &x->keysLen, argc, argv);
        break;
    case 2:
        tonefold_store(&x->mainScale, &x->mainScaleLen, argc, argv);
        tonefold_chromatic_test(x);
        break;
    case 3:
        tonefold_store(&x->subScale, &x->subScaleLen, argc, argv);
        break;
    default:
        break;  // scale size and octave range lists only send again
    }
    tonefold_output(x);
}

void tonefold_int(t_tonefold *x, t_atom_long value) {
    const int32_t v = num::clamp_int<int32_t>(value);
    switch (proxy_getinlet((t_object *)x)) {
    case 5:
        x->octaveRange = v < 1 ? 1 : (v > 6 ? 6 : v);
        break;
    case 4:
        x->scaleSize = v;
        break;
    case 0:
    case 1: {
        t_atom a;
        atom_setlong(&a, v);
        tonefold_list(x, tonefold_sym_list, 1, &a);
        break;
    }
    default:
        break;  // the scale inlets take lists only
    }
}
