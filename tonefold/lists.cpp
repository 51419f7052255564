// The stored lists: keeping them, testing the main scale, and sending the
// pattern fitted onto them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "fold.h"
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
    x->chromatic = tonefold_chromatic(x->mainScaleLen, [x](int32_t i) { return atom_getlong(&x->mainScale[i]); });
    object_post(nullptr, x->chromatic ? "CROMATIC" : "NON CHROMATIC");
}

void tonefold_output(t_tonefold *x, t_symbol *selector) {
    const size_t n = static_cast<size_t>(x->patternLen);
    std::vector<int32_t> notes(n, TONEFOLD_MISSING_NOTE);
    const bool complete = x->pattern && x->keys && x->mainScale && x->subScale && x->patternLen > 0 &&
                          x->keysLen > 0 && x->mainScaleLen > 0 && x->subScaleLen > 0;
    if (complete) {
        // the fitting reads integers: each atom truncated, saturated to 32 bits
        auto ints = [](const t_atom *a, int32_t len) {
            std::vector<int32_t> v(static_cast<size_t>(len));
            for (size_t i = 0; i < v.size(); ++i) v[i] = num::clamp_int<int32_t>(atom_getlong(&a[i]));
            return v;
        };
        const std::vector<int32_t> pattern = ints(x->pattern, x->patternLen), keys = ints(x->keys, x->keysLen);
        const std::vector<int32_t> mainScale = ints(x->mainScale, x->mainScaleLen), subScale = ints(x->subScale, x->subScaleLen);
        const t_fitinput in = {{pattern.data(), x->patternLen},     {keys.data(), x->keysLen},
                               {mainScale.data(), x->mainScaleLen}, {subScale.data(), x->subScaleLen},
                               x->scaleSize,                        x->octaveRange,
                               x->chromatic};
        tonefold_fit(&in, notes.data());
    }
    // built in memory of our own: what the send sets off may come back here
    std::vector<t_atom> atoms(n);
    for (size_t i = 0; i < n; ++i) atom_setlong(&atoms[i], notes[i]);
    outlet_anything(x->outlet, selector, static_cast<short>(n), atoms.data());
}
