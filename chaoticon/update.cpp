// The recompute routine: every accepted message ends here. It refits both
// multipliers and sends the pattern, or at inlet 10 refits x0Mult alone and
// reports it on the console.
#include <cstdlib>

#include "work.h"

void chaoticon_bang(t_chaoticon *x) {
    if (proxy_getinlet((t_object *)x) == 10) {
        x->x0Mult = chaoticon_fitX0Mult(x);
        object_post(NULL, "X0 MULT %0.19G", x->x0Mult);
        return;
    }
    x->kIncMult = chaoticon_fitKIncMult(x);  // with the x0Mult of the previous fit
    x->x0Mult = chaoticon_fitX0Mult(x);
    t_atom *argvOut = NULL;
    int32_t argvOutLen = 0;
    chaoticon_genPattern(x, &argvOut, &argvOutLen);
    // the list is ours until the send returns, which may come back into this object
    outlet_anything(x->outlet, chaoticon_sym_list, (short)argvOutLen, argvOut);
    free(argvOut);
}
