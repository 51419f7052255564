// step: plays a stored list one element at a time, a bang out of the right
// outlet each time it wraps around.
#include <cstdio>
#include <vector>

#include "builtin.h"
#include "runtime.h"

namespace host::builtins {

namespace {

// Keeps a list and a position in it, and sends one element for each bang. step_store replaces the
// list and goes back to its start, step_number moves the position, and step_play sends the element
// there and moves on. A list at the left inlet is stored and played at once, while one at the
// right inlet waits for a bang.
typedef struct _step {
    t_object ob;
    long inletNum;
    void *listProxy;
    void *elementOut;
    void *wrapOut;
    std::vector<t_atom> *items;
    size_t position;
} t_step;

t_class *step_class = nullptr;

void step_store(t_step *x, long ac, const t_atom *av) {
    x->items->assign(av, av + (ac > 0 && av ? ac : 0));
    x->position = 0;
}

void step_play(t_step *x) {
    if (x->items->empty()) return;
    if (x->position >= x->items->size()) x->position = 0;
    // The element is copied and the position moved on before anything is sent, so the chain may
    // store another list or set the position, and that change holds.
    t_atom element = (*x->items)[x->position];
    // The wrap comes with the last element, not with the next first one: in a list of 3 at
    // position 2, the position becomes 3, so it returns to 0 and wrapped is set. A list of one
    // element wraps every time.
    bool wrapped = ++x->position >= x->items->size();
    if (wrapped) x->position = 0;
    switch (atom_gettype(&element)) {
    case A_LONG:
        outlet_int(x->elementOut, element.a_w.w_long);
        break;
    case A_FLOAT:
        outlet_float(x->elementOut, element.a_w.w_float);
        break;
    default:
        // A symbol goes out as a message of that name with no atoms.
        outlet_anything(x->elementOut, atom_getsym(&element), 0, nullptr);
        break;
    }
    if (wrapped) outlet_bang(x->wrapOut);
}

void *step_new(t_symbol *, long ac, t_atom *) {
    if (ac > 0) argError("step takes no creation arguments");
    auto *x = static_cast<t_step *>(object_alloc(step_class));
    if (!x) return nullptr;
    x->listProxy = proxy_new(x, 1, &x->inletNum);
    // The right outlet is made first, as outlets are made right to left.
    x->wrapOut = outlet_new(x, "bang");
    x->elementOut = outlet_new(x, nullptr);
    x->items = new std::vector<t_atom>;
    return x;
}

void step_free(t_step *x) {
    object_free(x->listProxy);
    delete x->items;
}

void step_bang(t_step *x) {
    if (proxy_getinlet(&x->ob) == 1) return reject(x, gensym("bang"));
    step_play(x);
}

// At the right inlet a number is stored as a list of one element. At the left it only sets the
// position and plays nothing.
void step_number(t_step *x, t_symbol *sel, long ac, t_atom *av) {
    if (!oneNumber(ac, av)) return reject(x, sel);
    if (proxy_getinlet(&x->ob) == 1) return step_store(x, ac, av);
    // An empty list has no positions, and a length of 0 can't be a divisor below.
    if (x->items->empty()) return;
    auto length = static_cast<t_atom_long>(x->items->size());
    // The remainder keeps the sign of the number, so the length is added to a negative one. With 4
    // elements, 5 gives 1, and -1 stays -1 and becomes 3.
    t_atom_long at = atom_getlong(av) % length;  // negative counts from the end
    x->position = static_cast<size_t>(at < 0 ? at + length : at);
}

void step_list(t_step *x, t_symbol *, long ac, t_atom *av) {
    step_store(x, ac, av);
    if (proxy_getinlet(&x->ob) == 0) step_play(x);
}

void step_anything(t_step *x, t_symbol *sel, long, t_atom *) { reject(x, sel); }

void step_assist(t_step *, void *, long m, long a, char *s) {
    const char *text = "";
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Bang plays the next element, int sets the position, list stores and plays";
    if (m == ASSIST_INLET && a == 1) text = "Inlet 1: List to play, stored from its first element";
    if (m == ASSIST_OUTLET && a == 0) text = "Outlet 0: The element";
    if (m == ASSIST_OUTLET && a == 1) text = "Outlet 1: Bang when the list wraps around";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text);
}

}  // namespace

void step_setup() {
    t_class *c = class_new("step", (method)step_new, (method)step_free, sizeof(t_step), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)step_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)step_number, "int", A_GIMME, 0);
    class_addmethod(c, (method)step_number, "float", A_GIMME, 0);
    class_addmethod(c, (method)step_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)step_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)step_assist, "assist", A_CANT, 0);
    registerClass(c);
    step_class = c;
}

}  // namespace host::builtins
