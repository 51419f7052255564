// delay [MS]: a bang some time later. Only one is ever pending: a new bang
// or number schedules it anew.
#include <cstdio>

#include "builtin.h"

namespace host::builtins {

namespace {

typedef struct _delay {
    t_object ob;
    void *out;
    double ms;
    // Names the scheduled bang so that it can be withdrawn.
    Scheduler::Key pending;
} t_delay;

t_class *delay_class = nullptr;

// Below 0 (NaN too) counts as 0: the bang comes at this instant.
double delay_time(double ms) { return ms > 0 ? ms : 0; }

void delay_fire(t_delay *x) {
    // Emptied before the bang goes out: a patch that loops back can schedule anew during the
    // output, and clearing afterwards would lose the key of that new bang, which stop could then
    // no longer withdraw.
    x->pending = {};
    outlet_bang(x->out);
}

void delay_schedule(t_delay *x) {
    // The old bang is withdrawn before its key is overwritten, or both would fire. With 500 ms,
    // bangs at 0 and at 200 give a single output at 700.
    clockUnset(x, x->pending);
    x->pending = clockDelay(x, x->ms, [](void *owner, uint64_t) { delay_fire(static_cast<t_delay *>(owner)); });
}

void *delay_new(t_symbol *, long ac, t_atom *av) {
    numberArgs("delay", ac, av, 1, "the delay in ms");
    auto *x = static_cast<t_delay *>(object_alloc(delay_class));
    if (!x) return nullptr;
    floatin(x, 1);  // the time, stored: numbers only, as ft1
    x->out = outlet_new(x, "bang");
    // Without an argument the time is 0.
    x->ms = delay_time(ac == 1 ? atom_getfloat(av) : 0);
    return x;
}

// The scheduled callback holds a bare pointer to this record, so it has to be withdrawn before the
// memory goes.
void delay_free(t_delay *x) { clockUnset(x, x->pending); }

void delay_bang(t_delay *x) { delay_schedule(x); }

void delay_number(t_delay *x, t_symbol *sel, long ac, t_atom *av) {
    if (!oneNumber(ac, av)) return reject(x, sel);
    // The new time is stored first, because delay_schedule reads it from the record.
    x->ms = delay_time(atom_getfloat(av));
    delay_schedule(x);
}

// A bang already pending keeps its time; the new value counts from the next scheduling.
void delay_ft1(t_delay *x, double ms) { x->ms = delay_time(ms); }

// Withdraws the bang without sending it and keeps the stored time, so a later bang starts the full
// delay again.
void delay_stop(t_delay *x, t_symbol *, long, t_atom *) { clockUnset(x, x->pending); }

void delay_anything(t_delay *x, t_symbol *sel, long, t_atom *) { reject(x, sel); }

void delay_assist(t_delay *, void *, long m, long a, char *s) {
    const char *text = "";
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Bang to schedule, number to set the delay and schedule, stop";
    if (m == ASSIST_INLET && a == 1) text = "Inlet 1: Delay in ms, stored";
    if (m == ASSIST_OUTLET && a == 0) text = "Outlet 0: Bang when the delay is over";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text);
}

}  // namespace

void delay_setup() {
    t_class *c = class_new("delay", (method)delay_new, (method)delay_free, sizeof(t_delay), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)delay_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)delay_number, "int", A_GIMME, 0);
    class_addmethod(c, (method)delay_number, "float", A_GIMME, 0);
    // A_FLOAT fits delay_ft1, which takes a plain double; the left inlet's numbers come as A_GIMME
    // so that delay_number can check the atoms itself.
    class_addmethod(c, (method)delay_ft1, "ft1", A_FLOAT, 0);
    class_addmethod(c, (method)delay_stop, "stop", A_GIMME, 0);
    class_addmethod(c, (method)delay_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)delay_assist, "assist", A_CANT, 0);
    registerClass(c);
    delay_class = c;
}

}  // namespace host::builtins
