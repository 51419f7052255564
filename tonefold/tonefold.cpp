// The Tonefold class: creation and release, the messages of its six inlets,
// and the help texts. Every list is stored by the inlet it came in on and
// answered with the fitting of everything stored; ints set the scale size
// and the octave range, or stand for one-value lists.
#include <cstdio>
#include <cstdlib>

#include "numeric.h"
#include "tonefold.h"

namespace {

t_class *tonefold_class = nullptr;
t_symbol *sym_list = nullptr;

enum {
    INLET_PATTERN = 0,
    INLET_KEYS = 1,
    INLET_MAIN_SCALE = 2,
    INLET_SUB_SCALE = 3,
    INLET_SCALE_SIZE = 4,
    INLET_OCTAVE_RANGE = 5,
};

void *tonefold_new(t_atom_long) {
    t_tonefold *x = (t_tonefold *)object_alloc(tonefold_class);
    if (!x) return nullptr;
    for (long i = 0; i < 5; ++i) x->proxies[i] = proxy_new(x, INLET_OCTAVE_RANGE - i, &x->inletNum);
    x->outlet = outlet_new(x, nullptr);
    x->keys = x->pattern = x->mainScale = x->subScale = nullptr;
    x->keysLen = x->patternLen = x->mainScaleLen = x->subScaleLen = 0;
    x->scaleSize = 12;
    x->octaveRange = 1;
    x->chromatic = 0;
    object_post(nullptr, " new Tonefold object instance added to patch...");
    return x;
}

void tonefold_free(t_tonefold *x) {
    for (void *proxy : x->proxies) object_free(proxy);
    std::free(x->keys);
    std::free(x->pattern);
    std::free(x->mainScale);
    std::free(x->subScale);
}

void tonefold_list(t_tonefold *x, t_symbol *, long argc, t_atom *argv) {
    const long inlet = proxy_getinlet((t_object *)x);
    if (argc < 0 || !argv) argc = 0;
    if (inlet >= INLET_PATTERN && inlet <= INLET_SUB_SCALE && argc > TONEFOLD_MAX_LIST) {
        // a longer list could not be sent on, nor do normal patches make one
        object_post(nullptr, "Tonefold: list of %ld atoms on inlet %ld refused (at most %ld)", argc, inlet,
                    TONEFOLD_MAX_LIST);
        return;
    }
    switch (inlet) {
    case INLET_PATTERN:
        tonefold_store(&x->pattern, &x->patternLen, argc, argv);
        break;
    case INLET_KEYS:
        tonefold_store(&x->keys, &x->keysLen, argc, argv);
        break;
    case INLET_MAIN_SCALE:
        tonefold_store(&x->mainScale, &x->mainScaleLen, argc, argv);
        tonefold_chromatic_test(x, argc, argv);
        break;
    case INLET_SUB_SCALE:
        tonefold_store(&x->subScale, &x->subScaleLen, argc, argv);
        break;
    default:
        break;  // scale size and octave range lists only send again
    }
    tonefold_output(x, sym_list);
}

void tonefold_int(t_tonefold *x, t_atom_long value) {
    const int32_t v = num::clamp_int<int32_t>(value);
    switch (proxy_getinlet((t_object *)x)) {
    case INLET_OCTAVE_RANGE:
        x->octaveRange = v < 1 ? 1 : (v > 6 ? 6 : v);
        break;
    case INLET_SCALE_SIZE:
        x->scaleSize = v;
        break;
    case INLET_PATTERN:
    case INLET_KEYS: {
        t_atom a;
        atom_setlong(&a, v);
        tonefold_list(x, sym_list, 1, &a);
        break;
    }
    default:
        break;  // the scale inlets take lists only
    }
}

void tonefold_assist(t_tonefold *, void *, long direction, long index, char *text) {
    static const char *const inlets[6] = {
        "Inlet %ld: Pattern sequence (list)", "Inlet %ld: Keys held down (list)", "Inlet %ld: Main scale (list)",
        "Inlet %ld: Sub scale (list)",        "Inlet %ld: Set scale size",        "Inlet %ld: Set max octave Range",
    };
    if (direction == ASSIST_OUTLET)
        std::snprintf(text, ASSIST_MAX_STRING_LEN, "Output adjusted note pattern");
    else if (index >= 0 && index < 6)
        std::snprintf(text, ASSIST_MAX_STRING_LEN, inlets[index], index);
}

}  // namespace

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new("Tonefold", (method)tonefold_new, (method)tonefold_free, (long)sizeof(t_tonefold),
                           nullptr, A_DEFLONG, 0);
    class_addmethod(c, (method)tonefold_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)tonefold_int, "int", A_LONG, 0);
    class_addmethod(c, (method)tonefold_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    tonefold_class = c;
    object_post(nullptr, "Tonefold object loaded...");
    sym_list = gensym("list");
}
