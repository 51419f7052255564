// ctlout [CONTROLLER [CHANNEL]]: a MIDI control change for every value at
// the left inlet; a `ctl` line, written to the MIDI file and played in the
// WAV file.
#include <algorithm>
#include <cstdio>

#include "builtin.h"
#include "runtime.h"

namespace host::builtins {

namespace {

// Both proxies are given the same inletNum cell. The controller stays within 0 to 127 and the
// channel within 1 to 16: creation refuses other values, and the inlets clamp them.
struct t_ctlout {
    t_object ob;
    long inletNum = 0;
    void *controllerProxy = nullptr;
    void *channelProxy = nullptr;
    t_atom_long controller = 0;
    int channel = 1;
};

t_class *ctlout_class = nullptr;

// NaN is no number here: false, nothing changes
bool ctlout_clamped(const t_atom &a, t_atom_long lo, t_atom_long hi, t_atom_long &out) {
    if (atom_gettype(&a) == A_FLOAT && std::isnan(atom_getfloat(&a))) return false;
    // With the limits 0 and 127, 200 becomes 127 and -5 becomes 0. The caller's out is written
    // only when the result is true.
    out = std::clamp(atom_getlong(&a), lo, hi);
    return true;
}

void *ctlout_new(t_symbol *, long ac, t_atom *av) {
    numberArgs("ctlout", ac, av, 2, "the controller, 0 to 127, and the channel, 1 to 16");
    t_atom_long controller = ac >= 1 ? atom_getlong(av) : 0;
    t_atom_long channel = ac >= 2 ? atom_getlong(av + 1) : 1;
    // Creation is stricter than the inlets: a float such as 7.0 is an error here even though it is
    // whole, while a float at an inlet is converted and clamped.
    if (ac >= 1 && (atom_gettype(av) != A_LONG || controller < 0 || controller > 127))
        argError("ctlout's controller is a whole number from 0 to 127, not '" + formatAtom(av[0]) + "'");
    if (ac >= 2 && (atom_gettype(av + 1) != A_LONG || channel < 1 || channel > 16))
        argError("ctlout's channel is a whole number from 1 to 16, not '" + formatAtom(av[1]) + "'");
    // Reached only with checked values, so the errors above leave no half-made box behind.
    auto *x = newRecord<t_ctlout>(ctlout_class);
    if (!x) return nullptr;
    x->controller = controller;
    x->channel = static_cast<int>(channel);
    // The inlets are made from right to left, the usual order in Max, with the ids 2 and 1 that
    // ctlout_number switches on.
    x->channelProxy = proxy_new(x, 2, &x->inletNum);
    x->controllerProxy = proxy_new(x, 1, &x->inletNum);
    return x;
}

void ctlout_free(t_ctlout *x) {
    // Both proxies are released before the record that holds their pointers is destroyed.
    object_free(x->controllerProxy);
    object_free(x->channelProxy);
    deleteRecord(x);
}

void ctlout_number(t_ctlout *x, t_symbol *sel, long ac, t_atom *av) {
    if (!oneNumber(ac, av)) return reject(x, sel);
    t_atom_long v = 0;
    switch (proxy_getinlet(&x->ob)) {
    case 0:
        if (!ctlout_clamped(*av, 0, 127, v)) return;
        // For a control change the controller number travels in emitMidi's velocity argument,
        // after the value. With controller 7 stored, 100 at the left inlet passes value 100 and
        // velocity 7.
        emitMidi(x, MidiEvent::Kind::Control, x->channel, v, x->controller);
        break;
    case 1:
        // Stored only: a new controller or channel sends nothing by itself and counts from the
        // next value at the left inlet.
        if (ctlout_clamped(*av, 0, 127, v)) x->controller = v;
        break;
    // Inlet 2 is what remains, since the box has just two proxies.
    default:
        if (ctlout_clamped(*av, 1, 16, v)) x->channel = static_cast<int>(v);
        break;
    }
}

void ctlout_anything(t_ctlout *x, t_symbol *sel, long, t_atom *) { reject(x, sel); }
// A bang carries no value to send, and the box does not repeat its last one, so it is reported as
// not understood.
void ctlout_bang(t_ctlout *x) { reject(x, gensym("bang")); }

void ctlout_assist(t_ctlout *, void *, long m, long a, char *s) {
    const char *text = "";
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Controller value, 0 to 127 (sends)";
    if (m == ASSIST_INLET && a == 1) text = "Inlet 1: Controller number, 0 to 127 (7 volume, 10 pan, 64 sustain)";
    if (m == ASSIST_INLET && a == 2) text = "Inlet 2: MIDI channel, 1 to 16";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text);
}

}  // namespace

void ctlout_setup() {
    t_class *c = class_new("ctlout", (method)ctlout_new, (method)ctlout_free, sizeof(t_ctlout), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)ctlout_number, "int", A_GIMME, 0);
    class_addmethod(c, (method)ctlout_number, "float", A_GIMME, 0);
    class_addmethod(c, (method)ctlout_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)ctlout_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)ctlout_assist, "assist", A_CANT, 0);
    registerClass(c);
    // ctlout_new allocates from this pointer, so the setup must come before the first box.
    ctlout_class = c;
}

}  // namespace host::builtins
