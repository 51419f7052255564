// "SetSol": a list from the patch stored into the solution named "current",
// growing the population when the index lies past its end.
#include <cstdlib>
#include <cstring>

#include "creation.h"
#include "evolvarium.h"
#include "list_format.h"

namespace {

// A bigger zero-filled array; the old records move over bit for bit with
// the modules they own, and the old array is released on its own.
void growSols(t_evolvarium *x, int32_t newLen) {
    t_solution *grown = static_cast<t_solution *>(calloc(static_cast<size_t>(newLen), sizeof(t_solution)));
    if (x->sols) memcpy(grown, x->sols, static_cast<size_t>(x->solsLen) * sizeof(t_solution));
    free(x->sols);
    x->sols = grown;
    x->solsLen = newLen;
}

}  // namespace

void evolvarium_setsol(t_evolvarium *x, t_symbol *, long argc, t_atom *argv) {
    if (!evolvarium_fromLeftInlet(x)) return;
    object_post(nullptr, "setSol");
    if (x->generated == 0) {
        newGen(&x->sols, &x->solsLen, POP_SIZE, NUM_MODULES, argc, argv);
        x->generated = 1;
    }

    int32_t solIdx = -1;
    if (findCurrent(argc, argv, &solIdx)) object_post(nullptr, "solIdx %ld", static_cast<long>(solIdx));
    if (solIdx < 0) return;
    if (solIdx > MAX_SOL_IDX) {
        object_post(nullptr, "solIdx %ld out of range (at most %d)", static_cast<long>(solIdx), MAX_SOL_IDX);
        return;
    }

    if (solIdx >= x->solsLen) {
        if (!x->sols)
            object_post(nullptr, "sols = NULL (solsLen %ld)", static_cast<long>(x->solsLen));
        else
            object_post(nullptr, "solIdx >= x->solsLen (solsLen %ld)", static_cast<long>(x->solsLen));
        growSols(x, solIdx + 1);
    }
    listToSol(&x->sols[solIdx], argc, argv);
}
