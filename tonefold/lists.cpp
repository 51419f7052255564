// The stored lists: keeping them, testing the main scale, and sending the
// pattern fitted onto them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fold.h"
#include "numeric.h"
#include "tonefold.h"

void tonefold_store(int32_t **array, int32_t *len, long n, const t_atom *atoms) {
    // the array is replaced only by a longer list and never shrinks
    if (n > *len) {
        std::free(*array);
        *array = static_cast<int32_t *>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
        if (!*array) {
            *len = 0;
            return;
        }
    }
    for (long i = 0; i < n; ++i) (*array)[i] = num::clamp_int<int32_t>(atom_getlong(&atoms[i]));
    *len = static_cast<int32_t>(n);
}

void tonefold_chromatic_test(t_tonefold *x, long n, const t_atom *atoms) {
    // the atoms' own values: two huge notes must not look a semitone apart
    // once saturated
    x->chromatic = tonefold_chromatic(static_cast<int32_t>(n), [atoms](int32_t i) { return atom_getlong(&atoms[i]); });
    object_post(nullptr, x->chromatic ? "CROMATIC" : "NON CHROMATIC");
}

void tonefold_output(t_tonefold *x, t_symbol *selector) {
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
    outlet_anything(x->outlet, selector, static_cast<short>(n), atoms.data());
}
