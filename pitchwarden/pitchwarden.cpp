// The Pitchwarden class: registration, creation and release, and the message
// handlers. Whatever does not fit (lists of another length, lists on the
// reset inlet, ints) is dropped without a word.
#include <cstdio>

#include "pitchwarden.h"

namespace {

// Set once by ext_main and read by pitchwarden_new for each object, so registration has to come
// first.
t_class *pitchwarden_class = nullptr;
t_symbol *sym_list = nullptr;

enum { INLET_PAIRS = 0, INLET_RESET = 1 };

void *pitchwarden_new(t_atom_long) {
    auto *x = static_cast<t_pitchwarden *>(object_alloc(pitchwarden_class));
    if (!x) return nullptr;
    // The proxy gets the address of inletNum, so x has to be allocated before this call.
    x->resetProxy = proxy_new(x, INLET_RESET, &x->inletNum);
    x->outlet = outlet_new(x, nullptr);
    pitchwarden_reset(x);
    object_post(nullptr, " new Pitchwarden object instance added to patch...");
    return x;
}

void pitchwarden_free(t_pitchwarden *x) { object_free(x->resetProxy); }

void pitchwarden_list(t_pitchwarden *x, t_symbol *, long argc, t_atom *argv) {
    // The length test guards pitchwarden_pair, which reads two atoms unchecked: 60 100 goes on, 60
    // 100 1 stops here.
    if (proxy_getinlet(&x->ob) != INLET_PAIRS || argc != 2 || !argv) return;
    pitchwarden_pair(x, sym_list, argv);
}

void pitchwarden_int(t_pitchwarden *, t_atom_long) {}

void pitchwarden_bang(t_pitchwarden *x) {
    // Reset clears the counts but sends no note-offs. After three note-ons of pitch 60 and a bang
    // here, the next 60 0 finds a count of 0 and passes at once, where before two more would have
    // been needed. A bang on the pairs inlet does nothing.
    if (proxy_getinlet(&x->ob) == INLET_RESET) pitchwarden_reset(x);
}

void pitchwarden_assist(t_pitchwarden *, void *, long direction, long index, char *text) {
    const char *fmt = nullptr;
    if (direction == ASSIST_OUTLET) {
        if (index == 0) fmt = "Outlet %ld: Note Output (Pitch/Velocity pair)";
        if (index == 1) fmt = "Outlet %ld: Not Used";
    } else {
        if (index == INLET_PAIRS) fmt = "Inlet %ld: Note Input (Pitch/Velocity pair)";
        if (index == INLET_RESET) fmt = "Inlet %ld: Reset/Clear stuck notes";
    }
    // An index with no text leaves the caller's buffer untouched.
    if (fmt) std::snprintf(text, ASSIST_MAX_STRING_LEN, fmt, index);
}

}  // namespace

EXT_EXPORT void ext_main(void *) {
    // A_DEFLONG matches the one integer parameter of pitchwarden_new, which ignores its value.
    t_class *c = class_new("Pitchwarden", (method)pitchwarden_new, (method)pitchwarden_free, sizeof(t_pitchwarden),
                           nullptr, A_DEFLONG, 0);
    class_addmethod(c, (method)pitchwarden_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)pitchwarden_int, "int", A_LONG, 0);
    class_addmethod(c, (method)pitchwarden_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)pitchwarden_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    pitchwarden_class = c;
    object_post(nullptr, "Pitchwarden object loaded...");
    sym_list = gensym("list");
}
