// The Auditioner class: registration, creation and release, and the message
// handlers. One inlet takes everything: "load" (or an int) asks the
// Evolvarium for a solution, the list that comes back is stored and sent
// out as one message per parameter, "set" tweaks one of them while the user
// listens, and "rate" stores what was heard, with its rating, back into the
// solution.
#include <cstdio>

#include "auditioner.h"

namespace {

t_class *auditioner_class = nullptr;

void *auditioner_new(t_atom_long) {
    auto *x = static_cast<t_auditioner *>(object_alloc(auditioner_class));
    if (!x) return nullptr;
    // the host puts each new outlet left of the earlier ones
    x->evoOutlet = outlet_new(x, nullptr);
    x->paramsOutlet = outlet_new(x, nullptr);
    x->solIdx = 0;
    x->loaded = 0;
    x->isSolution = 0;
    x->groupsLen = 0;
    x->keyTonic = -1;
    x->keyMinor = 0;
    object_post(nullptr, " new Auditioner object instance added to patch...");
    return x;
}

void auditioner_free(t_auditioner *x) { auditioner_clear(x); }

// Forgets what was stored and asks for solution i: the Evolvarium's answer
// comes back through a cord into this inlet before the send returns.
void auditioner_int(t_auditioner *x, t_atom_long i) {
    auditioner_clear(x);
    x->solIdx = i;
    x->loaded = 1;
    t_atom index;
    atom_setlong(&index, i);
    outlet_anything(x->evoOutlet, gensym("GetSol"), 1, &index);
}

void auditioner_load(t_auditioner *x, t_symbol *, long argc, t_atom *argv) {
    if (argc != 1 || atom_gettype(&argv[0]) != A_LONG) {
        object_post(nullptr, "Auditioner: load refused: one integer, the solution's index, is needed");
        return;
    }
    auditioner_int(x, atom_getlong(&argv[0]));
}

void auditioner_list(t_auditioner *x, t_symbol *, long argc, t_atom *argv) {
    auditioner_store(x, argc, argv);
    auditioner_keepInKey(x);
    auditioner_sendParams(x, 0, x->groupsLen);
}

void auditioner_set(t_auditioner *x, t_symbol *, long argc, t_atom *argv) {
    const int32_t k = auditioner_setParam(x, argc, argv);
    if (k >= 0) auditioner_sendParams(x, k, k + 1);
}

void auditioner_rate(t_auditioner *x, t_symbol *, long argc, t_atom *argv) {
    if (argc != 1 || (atom_gettype(&argv[0]) != A_LONG && atom_gettype(&argv[0]) != A_FLOAT)) {
        object_post(nullptr, "Auditioner: rate refused: one number, the rating, is needed");
        return;
    }
    if (!x->loaded || x->groupsLen == 0) {
        object_post(nullptr, "Auditioner: rate refused: nothing loaded (load a solution first)");
        return;
    }
    if (!x->isSolution) {
        // rating GetSol's fallback list would overwrite a solution with it
        object_post(nullptr, "Auditioner: rate refused: solution %lld is not in the population (nothing to rate)",
                    static_cast<long long>(x->solIdx));
        return;
    }
    auditioner_sendRating(x, atom_getfloat(&argv[0]));
}

void auditioner_assist(t_auditioner *, void *, long direction, long index, char *text) {
    const char *fmt = nullptr;
    if (direction == ASSIST_OUTLET) {
        if (index == 0) fmt = "Outlet %ld: Parameters (one message each)";
        if (index == 1) fmt = "Outlet %ld: To Evolvarium (GetSol, SetSol)";
    } else if (index == 0) {
        fmt = "Inlet %ld: load I, Solution (as a List), set NAME VALUES, rate R, key TONIC MODE";
    }
    if (fmt) snprintf(text, ASSIST_MAX_STRING_LEN, fmt, index);
}

}  // namespace

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new("Auditioner", (method)auditioner_new, (method)auditioner_free, sizeof(t_auditioner),
                           nullptr, A_DEFLONG, 0);
    class_addmethod(c, (method)auditioner_load, "load", A_GIMME, 0);
    class_addmethod(c, (method)auditioner_int, "int", A_LONG, 0);
    class_addmethod(c, (method)auditioner_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)auditioner_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)auditioner_rate, "rate", A_GIMME, 0);
    class_addmethod(c, (method)auditioner_key, "key", A_GIMME, 0);
    class_addmethod(c, (method)auditioner_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    auditioner_class = c;
    object_post(nullptr, "Auditioner object loaded...");
}
