// Registration, creation and release of Chaoticon.
#include <cstdlib>

#include "chaoticon.h"
#include "work.h"

// Registers the class with the host, then builds and tears down its instances. ext_main runs when
// the external is loaded and stores the class pointer that chaoticon_new allocates from, along
// with the list symbol the recompute routine sends under. A new instance only receives defaults;
// no pattern is computed until a message arrives.
static t_class *chaoticon_class;
t_symbol *chaoticon_sym_list;

EXT_EXPORT void ext_main(void *) {
    t_class *c = class_new("Chaoticon", (method)chaoticon_new, (method)chaoticon_free, (long)sizeof(t_chaoticon),
                           0L, A_DEFLONG, 0);
    class_addmethod(c, (method)chaoticon_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)chaoticon_int, "int", A_LONG, 0);
    class_addmethod(c, (method)chaoticon_float, "float", A_FLOAT, 0);
    // The digit is the inlet number passed to floatin or intin, and the host picks the method by
    // it: a float at inlet 9 calls ft9.
    class_addmethod(c, (method)chaoticon_ft9, "ft9", A_FLOAT, 0);
    class_addmethod(c, (method)chaoticon_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)chaoticon_ft6, "ft6", A_FLOAT, 0);
    class_addmethod(c, (method)chaoticon_ft5, "ft5", A_FLOAT, 0);
    class_addmethod(c, (method)chaoticon_ft4, "ft4", A_FLOAT, 0);
    class_addmethod(c, (method)chaoticon_in3, "in3", A_LONG, 0);
    class_addmethod(c, (method)chaoticon_in2, "in2", A_LONG, 0);
    class_addmethod(c, (method)chaoticon_in1, "in1", A_LONG, 0);
    class_addmethod(c, (method)chaoticon_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    chaoticon_class = c;
    object_post(NULL, "Chaoticon object loaded...");
    chaoticon_sym_list = gensym("list");
}

void *chaoticon_new(t_atom_long) {
    t_chaoticon *x = (t_chaoticon *)object_alloc(chaoticon_class);
    if (!x) return NULL;
    // inlets from the right: proxies and number inlets share the numbering
    x->outlet = outlet_new(x, NULL);
    x->x0FitProxy = proxy_new(x, 10, &x->inletNum);
    floatin(x, 9);
    x->dupTransProxy = proxy_new(x, 8, &x->inletNum);
    x->dupX0Proxy = proxy_new(x, 7, &x->inletNum);
    floatin(x, 6);
    floatin(x, 5);
    floatin(x, 4);
    intin(x, 3);
    intin(x, 2);
    intin(x, 1);

    x->patLen = 32;
    x->seqStart = 0;
    x->seqLen = 16;
    x->nMult = 1;
    x->k = 3.75;
    x->x0 = 0.01;
    x->kIncrement = 0.001953125;
    x->kIncEff = 0.001953125;
    x->mult = 10.0;
    x->inletNum = 0;
    // Null with length 0 is the empty state: free accepts it, and the first value or non-empty
    // list allocates the array.
    x->dupX0 = NULL;
    x->dupTrans = NULL;
    x->dupX0Len = 0;
    x->dupTransLen = 0;
    x->x0Mult = 1.0;
    x->kIncMult = 1.0;
    x->work = new chaoticon_work;
    object_post(NULL, " new Chaoticon object instance added to patch...");
    return x;
}

void chaoticon_free(t_chaoticon *x) {
    // Proxies must be released by the instance, whereas the host frees the outlet and the number
    // inlets itself.
    object_free(x->dupX0Proxy);
    object_free(x->dupTransProxy);
    object_free(x->x0FitProxy);
    free(x->dupX0);
    free(x->dupTrans);
    delete x->work;
}
