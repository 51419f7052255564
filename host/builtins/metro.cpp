// metro [MS]: a clock that bangs at once when started and then every
// interval, until stopped.
#include <cstdio>

#include "builtin.h"

namespace host::builtins {

namespace {

typedef struct _metro {
    t_object ob;
    void *out;
    double interval;
    Scheduler::Key tick;  // the pending tick, if running
} t_metro;

t_class *metro_class = nullptr;

// Below 1 ms (NaN too) counts as 1: a metro always lets time move on.
double metro_interval(double ms) { return ms >= 1 ? ms : 1; }

void metro_tick(t_metro *x) {
    // the next tick is set before the bang, so a stop in its chain holds
    x->tick = clockDelay(x, x->interval, [](void *owner, uint64_t) { metro_tick(static_cast<t_metro *>(owner)); });
    outlet_bang(x->out);
}

void metro_start(t_metro *x) {
    clockUnset(x, x->tick);
    metro_tick(x);
}

void metro_stop(t_metro *x) { clockUnset(x, x->tick); }

void *metro_new(t_symbol *, long ac, t_atom *av) {
    numberArgs("metro", ac, av, 1, "the interval in ms");
    auto *x = static_cast<t_metro *>(object_alloc(metro_class));
    if (!x) return nullptr;
    floatin(x, 1);  // the interval: numbers only, as ft1
    x->out = outlet_new(x, "bang");
    x->interval = metro_interval(ac == 1 ? atom_getfloat(av) : 250);
    return x;
}

void metro_free(t_metro *x) { metro_stop(x); }

void metro_bang(t_metro *x) { metro_start(x); }

void metro_number(t_metro *x, t_symbol *sel, long ac, t_atom *av) {
    if (!oneNumber(ac, av)) return reject(x, sel);
    if (atom_getfloat(av) != 0)
        metro_start(x);
    else
        metro_stop(x);
}

void metro_ft1(t_metro *x, double ms) { x->interval = metro_interval(ms); }

void metro_stopmsg(t_metro *x, t_symbol *, long, t_atom *) { metro_stop(x); }

void metro_anything(t_metro *x, t_symbol *sel, long, t_atom *) { reject(x, sel); }

void metro_assist(t_metro *, void *, long m, long a, char *s) {
    const char *text = "";
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Start (bang or nonzero number), stop (0 or stop)";
    if (m == ASSIST_INLET && a == 1) text = "Inlet 1: Interval in ms, from the next tick on";
    if (m == ASSIST_OUTLET && a == 0) text = "Outlet 0: Bang on every tick";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text);
}

}  // namespace

void metro_setup() {
    t_class *c = class_new("metro", (method)metro_new, (method)metro_free, sizeof(t_metro), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)metro_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)metro_number, "int", A_GIMME, 0);
    class_addmethod(c, (method)metro_number, "float", A_GIMME, 0);
    class_addmethod(c, (method)metro_ft1, "ft1", A_FLOAT, 0);
    class_addmethod(c, (method)metro_stopmsg, "stop", A_GIMME, 0);
    class_addmethod(c, (method)metro_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)metro_assist, "assist", A_CANT, 0);
    registerClass(c);
    metro_class = c;
}

}  // namespace host::builtins
