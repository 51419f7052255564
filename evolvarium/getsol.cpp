// "GetSol": one solution out as a list, or the fallback list.
#include "evolvarium.h"
#include "list_format.h"

namespace {

// A list longer than one send can carry is cut after its last whole group,
// so that what is sent still reads name, values, "&".
long sendableCount(long ac, const t_atom *av) {
    if (ac <= MAX_SEND_ATOMS) return ac;
    t_symbol *amp = gensym("&");
    for (long n = MAX_SEND_ATOMS; n > 0; n--) {
        if (atom_gettype(&av[n - 1]) == A_SYM && atom_getsym(&av[n - 1]) == amp) return n;
    }
    return 0;
}

}  // namespace

void evolvarium_getsol(t_evolvarium *x, t_symbol *, long argc, t_atom *argv) {
    if (!evolvarium_fromLeftInlet(x)) return;
    t_atomarray *arr = atomarray_new(0, nullptr);
    // only an integer index is accepted, a float one is not
    if (argc >= 1 && atom_gettype(&argv[0]) == A_LONG && atom_getlong(&argv[0]) >= 0 &&
        atom_getlong(&argv[0]) < x->solsLen) {
        solToList(&x->sols[atom_getlong(&argv[0])], arr);
    } else {
        appendSymFmt(arr, "PlayModule:DataInput[%ld]:ThreshTime", 1);
        appendLong(arr, 30);
        appendSym(arr, "&");
    }
    long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(arr, &ac, &av);
    outlet_anything(x->outlet, evolvarium_sym_list, static_cast<short>(sendableCount(ac, av)), av);
    object_free(arr);
}
