// The Evolvarium class: creation, release, help texts and the commands that
// make a population ("Generate", "NextGen"); the list commands are in
// getsol.cpp and setsol.cpp.
#include "evolvarium.h"

#include <cstdio>

#include "creation.h"
#include "nextgen.h"
#include "scales.h"

t_symbol *evolvarium_sym_list = nullptr;

namespace {

t_class *evolvarium_class = nullptr;

void *evolvarium_new(t_atom_long) {
    t_evolvarium *x = static_cast<t_evolvarium *>(object_alloc(evolvarium_class));
    if (!x) return nullptr;
    x->outlet = outlet_new(x, nullptr);
    x->proxy = proxy_new(x, 1, &x->inletNum);
    x->generated = 0;
    x->sols = nullptr;
    x->solsLen = 0;
    for (int32_t &p : x->parents) p = -1;
    // the library's catalogue, built by the first instance; the result never changes
    object_post(nullptr, "Total Scales: %ld", static_cast<long>(ensureScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM)));
    // the generator is the host's (one a thread): each instance restarts it
    jit_rand_setseed(systime_ticks());
    object_post(nullptr, " new Evolvarium object instance added to patch...");
    return x;
}

void evolvarium_free(t_evolvarium *x) {
    object_free(x->proxy);
    freeSols(&x->sols, &x->solsLen);
}

void evolvarium_assist(t_evolvarium *, void *, long direction, long index, char *text) {
    if (direction == ASSIST_OUTLET) {
        if (index == 0) snprintf(text, ASSIST_MAX_STRING_LEN, "Outlet %ld: Output Solution (as a List)", index);
        return;
    }
    if (index == 0)
        snprintf(text, ASSIST_MAX_STRING_LEN, "Inlet %ld: Commands, Next Gen etc.", index);
    else if (index == 1)
        snprintf(text, ASSIST_MAX_STRING_LEN, "Inlet %ld: Solution (as a List)", index);
}

// A whole new population of random solutions, none bred from another.
void generateInto(t_evolvarium *x, long argc, const t_atom *argv) {
    newGen(&x->sols, &x->solsLen, POP_SIZE, NUM_MODULES, argc, argv);
    x->generated = 1;
    for (int32_t &p : x->parents) p = -1;
}

// "Generate": a whole new population of random solutions.
void evolvarium_generate(t_evolvarium *x, t_symbol *, long argc, t_atom *argv) {
    if (!evolvarium_fromLeftInlet(x)) return;
    object_post(nullptr, "Generate");
    generateInto(x, argc, argv);
    object_post(nullptr, "Done newGen()");
}

// "NextGen": breeds the next population; with nothing to breed from it
// generates one instead.
void evolvarium_nextgen(t_evolvarium *x, t_symbol *, long argc, t_atom *argv) {
    if (!evolvarium_fromLeftInlet(x)) return;
    object_post(nullptr, "NextGen");
    const int32_t bred = nextGen(&x->sols, &x->solsLen, POP_SIZE, argc, argv, nullptr, x->parents);
    if (bred == NEXTGEN_EMPTY) generateInto(x, argc, argv);
    object_post(nullptr, "Done nextGen()");
}

}  // namespace

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new("Evolvarium", (method)evolvarium_new, (method)evolvarium_free, sizeof(t_evolvarium),
                           nullptr, A_DEFLONG, 0);
    // inlet 0 takes the four commands; inlet 1 (the solution list) none of them
    class_addmethod(c, (method)evolvarium_generate, "Generate", A_GIMME, 0);
    class_addmethod(c, (method)evolvarium_nextgen, "NextGen", A_GIMME, 0);
    class_addmethod(c, (method)evolvarium_getsol, "GetSol", A_GIMME, 0);
    class_addmethod(c, (method)evolvarium_setsol, "SetSol", A_GIMME, 0);
    class_addmethod(c, (method)evolvarium_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    evolvarium_class = c;
    object_post(nullptr, "Evolvarium object loaded...");
    evolvarium_sym_list = gensym("list");
}
