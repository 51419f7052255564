// "Generate": a whole new population of random solutions.
#include "creation.h"
#include "evolvarium.h"

void evolvarium_generate(t_evolvarium *x, t_symbol *, long argc, t_atom *argv) {
    if (!evolvarium_fromLeftInlet(x)) return;
    object_post(nullptr, "Generate");
    newGen(&x->sols, &x->solsLen, POP_SIZE, NUM_MODULES, argc, argv);
    x->generated = 1;
    object_post(nullptr, "Done newGen()");
}
