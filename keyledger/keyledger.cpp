// The Keyledger class: registration, creation and release, and the message
// handlers, which route each message to the store by the inlet it came in on.
#include <cstdio>
#include <cstdlib>

#include "keyledger.h"

namespace {

t_class *keyledger_class = nullptr;
t_symbol *sym_list = nullptr;

enum { INLET_REMOVE = 0, INLET_ADD = 1, INLET_RESET = 2 };

void *keyledger_new(t_atom_long) {
    auto *x = static_cast<t_keyledger *>(object_alloc(keyledger_class));
    if (!x) return nullptr;
    x->resetProxy = proxy_new(x, INLET_RESET, &x->inletNum);
    x->addProxy = proxy_new(x, INLET_ADD, &x->inletNum);
    // each new outlet goes left of the earlier ones: notes end up on outlet 0
    x->velocityOutlet = outlet_new(x, nullptr);
    x->noteOutlet = outlet_new(x, nullptr);
    x->resetPending = 0;
    x->pairings = static_cast<t_atom **>(std::calloc(KEYLEDGER_SLOTS, sizeof(t_atom *)));
    x->pairingLens = static_cast<int32_t *>(std::calloc(KEYLEDGER_SLOTS, sizeof(int32_t)));
    x->heldNotes = heldnotes_new();
    // without its tables the object still answers, but stores nothing
    x->pairingCapacity = x->pairings && x->pairingLens ? KEYLEDGER_SLOTS : 0;
    x->pairingCount = 0;
    object_post(nullptr, " new Keyledger object instance added to patch...");
    return x;
}

void keyledger_free(t_keyledger *x) {
    object_free(x->resetProxy);
    object_free(x->addProxy);
    if (x->pairings)
        for (int32_t k = 0; k < KEYLEDGER_SLOTS; ++k) std::free(x->pairings[k]);
    std::free(x->pairings);
    std::free(x->pairingLens);
    heldnotes_free(x->heldNotes);
}

void keyledger_list(t_keyledger *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 0 || !argv) argc = 0;
    if (x->resetPending) {
        // no note-offs: a reset forgets the pairings, it does not end them
        keyledger_clear(x);
        x->resetPending = 0;
    }
    switch (proxy_getinlet(&x->ob)) {
    case INLET_REMOVE:
        keyledger_remove(x, argc, argv);
        break;
    case INLET_ADD:
        keyledger_add(x, argc, argv);
        break;
    default:
        break;
    }
}

void keyledger_int(t_keyledger *x, t_atom_long value) {
    switch (proxy_getinlet(&x->ob)) {
    case INLET_REMOVE: {
        // one released key, handled exactly like a one-atom list
        t_atom key;
        atom_setlong(&key, value);
        keyledger_list(x, sym_list, 1, &key);
        break;
    }
    case INLET_ADD:
        object_post(nullptr, "Wrong notes/key pairing list length");
        break;
    default:
        break;
    }
}

void keyledger_bang(t_keyledger *x) {
    // the store is emptied when the next list arrives
    if (proxy_getinlet(&x->ob) == INLET_RESET) x->resetPending = 1;
}

void keyledger_assist(t_keyledger *, void *, long direction, long index, char *text) {
    const char *fmt = nullptr;
    if (direction == ASSIST_OUTLET) {
        if (index == 0) fmt = "Outlet %ld: Output notes (in sequence)";
        if (index == 1) fmt = "Outlet %ld: Output velocity (in sequence)";
    } else {
        if (index == INLET_REMOVE) fmt = "Inlet %ld: Remove notes/key pairing (list/int)";
        if (index == INLET_ADD) fmt = "Inlet %ld: Add notes/key pairing (list)";
        if (index == INLET_RESET) fmt = "Inlet %ld: Reset (bang)";
    }
    if (fmt) std::snprintf(text, ASSIST_MAX_STRING_LEN, fmt, index);
}

}  // namespace

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new("Keyledger", (method)keyledger_new, (method)keyledger_free, sizeof(t_keyledger), nullptr,
                           A_DEFLONG, 0);
    class_addmethod(c, (method)keyledger_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)keyledger_int, "int", A_LONG, 0);
    class_addmethod(c, (method)keyledger_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)keyledger_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    keyledger_class = c;
    object_post(nullptr, "Keyledger object loaded...");
    sym_list = gensym("list");
}
