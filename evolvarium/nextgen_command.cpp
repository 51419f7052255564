// "NextGen": breeding is not built yet, so the command falls back to a new
// random population, as it does when there is nothing to breed from.
// Replace this file's body once breeding (nextGen) exists.
#include "creation.h"
#include "evolvarium.h"

void evolvarium_nextgen(t_evolvarium *x, t_symbol *, long argc, t_atom *argv) {
    if (!evolvarium_fromLeftInlet(x)) return;
    object_post(nullptr, "NextGen");
    newGen(&x->sols, &x->solsLen, POP_SIZE, NUM_MODULES, argc, argv);
    x->generated = 1;
    object_post(nullptr, "Done nextGen()");
}
