// The Modeshelf class: creation, the index and bang of its one inlet, and
// the help texts. The object owns nothing beyond its outlets, so it has no
// release operation.
#include <cstdio>

#include "modeshelf.h"
#include "numeric.h"
#include "scales.h"

namespace {

t_class *modeshelf_class = nullptr;
t_symbol *sym_list = nullptr;

void *modeshelf_new(t_atom_long) {
    t_modeshelf *x = static_cast<t_modeshelf *>(object_alloc(modeshelf_class));
    if (!x) return nullptr;
    // each new outlet goes to the left of the earlier ones
    x->octCountOutlet = outlet_new(x, nullptr);
    x->notesOutlet = outlet_new(x, nullptr);
    x->scaleIdx = 0;
    object_post(nullptr, " new Modeshelf object instance added to patch...");
    // built by the first instance, never rewritten: instances on other threads read it meanwhile
    ensureScaleArr(&scaleCatalogue, SCALEFORM_MODESHELF);
    return x;
}

void modeshelf_bang(t_modeshelf *x) { modeshelf_output(x, sym_list); }

void modeshelf_int(t_modeshelf *x, t_atom_long n) {
    // beyond 32 bits saturates, and so lands outside the table
    x->scaleIdx = num::clamp_int<int32_t>(n);
    modeshelf_output(x, sym_list);
}

void modeshelf_assist(t_modeshelf *, void *, long direction, long index, char *text) {
    if (direction == ASSIST_OUTLET)
        std::snprintf(text, ASSIST_MAX_STRING_LEN, "Get scales");
    else if (index == 0)
        std::snprintf(text, ASSIST_MAX_STRING_LEN, "Inlet %ld: Scale Idx", index);
}

}  // namespace

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new("Modeshelf", (method)modeshelf_new, nullptr, sizeof(t_modeshelf), nullptr, A_DEFLONG, 0);
    class_addmethod(c, (method)modeshelf_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)modeshelf_int, "int", A_LONG, 0);
    class_addmethod(c, (method)modeshelf_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    modeshelf_class = c;
    object_post(nullptr, "Modeshelf object loaded...");
    sym_list = gensym("list");
}
