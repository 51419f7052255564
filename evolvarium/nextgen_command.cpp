// "NextGen": breeds the next population; with nothing to breed from it
// generates one instead, exactly as "Generate" does.
#include "creation.h"
#include "evolvarium.h"
#include "nextgen.h"

void evolvarium_nextgen(t_evolvarium *x, t_symbol *, long argc, t_atom *argv) {
    if (!evolvarium_fromLeftInlet(x)) return;
    object_post(nullptr, "NextGen");
    if (nextGen(&x->sols, &x->solsLen, POP_SIZE, argc, argv) == NEXTGEN_EMPTY) {
        newGen(&x->sols, &x->solsLen, POP_SIZE, NUM_MODULES, argc, argv);
        x->generated = 1;
    }
    object_post(nullptr, "Done nextGen()");
}
