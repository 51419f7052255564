// Registration, creation and release of the Tonefold class.
#include "tonefold.h"

#include <cstdlib>

t_class *tonefold_class = nullptr;
t_symbol *tonefold_sym_list = nullptr;

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new("Tonefold", (method)tonefold_new, (method)tonefold_free, (long)sizeof(t_tonefold),
                           nullptr, A_DEFLONG, 0);
    class_addmethod(c, (method)tonefold_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)tonefold_int, "int", A_LONG, 0);
    class_addmethod(c, (method)tonefold_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    tonefold_class = c;
    object_post(nullptr, "Tonefold object loaded...");
    tonefold_sym_list = gensym("list");
}

void *tonefold_new(t_atom_long) {
    t_tonefold *x = (t_tonefold *)object_alloc(tonefold_class);
    if (!x) return nullptr;
    for (long i = 0; i < 5; ++i) x->proxies[i] = proxy_new(x, 5 - i, &x->inletNum);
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
