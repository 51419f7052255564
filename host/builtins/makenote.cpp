// makenote [VELOCITY [DURATION]]: a pitch in, a note-on out at once and its
// note-off DURATION ms later.
#include <cstdio>
#include <map>

#include "builtin.h"

namespace host::builtins {

namespace {

// Plays notes and ends each one later through the scheduler. A pitch, or a pitch and velocity
// pair, reaches makenote_play, which books the note-off and then sends the note-on; the clock
// later calls makenote_off with that note's id. The pending map ties the two together: whichever
// of the clock and makenote_stop takes an entry out is the one that sends its note-off. Setup must
// run before an object is made, since makenote_new allocates from the class stored there.
struct PendingOff {
    Scheduler::Key key;
    t_atom_long pitch;
};

typedef struct _makenote {
    t_object ob;
    void *out;
    t_atom_long velocity;
    double duration;
    uint64_t made;                              // note-offs scheduled so far
    std::map<uint64_t, PendingOff> *pending;  // in the order scheduled
} t_makenote;

t_class *makenote_class = nullptr;

// Below 0 (NaN too) counts as 0.
double makenote_duration(double ms) { return ms > 0 ? ms : 0; }

void makenote_pair(t_makenote *x, t_atom_long pitch, t_atom_long velocity) {
    t_atom pair[2] = {makeLong(pitch), makeLong(velocity)};
    outlet_anything(x->out, gensym("list"), 2, pair);
}

// The entry is erased before the note-off goes out, so a stop in its chain can't send the same one
// again. An id that is no longer in the map is ignored.
void makenote_off(t_makenote *x, uint64_t id) {
    auto it = x->pending->find(id);
    if (it == x->pending->end()) return;
    t_atom_long pitch = it->second.pitch;
    x->pending->erase(it);
    makenote_pair(x, pitch, 0);
}

// A velocity of 0 or less goes straight out with nothing scheduled. Otherwise the note gets an id
// of its own, so one pitch played twice, 100 ms apart with a duration of 250, has two note-offs,
// 250 and 350 ms after the first note-on.
void makenote_play(t_makenote *x, t_atom_long pitch, t_atom_long velocity) {
    if (velocity > 0) {
        // the note-off is pending before the note-on goes out, so a stop in
        // the note-on's chain ends this note too
        uint64_t id = ++x->made;
        // The duration is read here, so a later change at inlet 2 leaves the note-offs already
        // booked where they are.
        Scheduler::Key key = clockDelay(
            x, x->duration, [](void *owner, uint64_t off) { makenote_off(static_cast<t_makenote *>(owner), off); }, id);
        x->pending->emplace(id, PendingOff{key, pitch});
    }
    makenote_pair(x, pitch, velocity);
}

void *makenote_new(t_symbol *, long ac, t_atom *av) {
    numberArgs("makenote", ac, av, 2, "the velocity and the duration in ms");
    auto *x = static_cast<t_makenote *>(object_alloc(makenote_class));
    if (!x) return nullptr;
    intin(x, 1);    // the velocity, as in1
    floatin(x, 2);  // the duration, as ft2
    x->out = outlet_new(x, nullptr);
    x->velocity = ac >= 1 ? atom_getlong(av) : 100;
    x->duration = makenote_duration(ac >= 2 ? atom_getfloat(av + 1) : 250);
    x->pending = new std::map<uint64_t, PendingOff>;
    return x;
}

// The clock callbacks hold x, so the pending ones are unset before it goes away. Their note-offs
// are dropped, not sent.
void makenote_free(t_makenote *x) {
    for (auto &[id, off] : *x->pending) clockUnset(x, off.key);
    delete x->pending;
}

void makenote_number(t_makenote *x, t_symbol *sel, long ac, t_atom *av) {
    if (!oneNumber(ac, av)) return reject(x, sel);
    makenote_play(x, atom_getlong(av), x->velocity);
}

void makenote_in1(t_makenote *x, t_atom_long velocity) { x->velocity = velocity; }

void makenote_ft2(t_makenote *x, double ms) { x->duration = makenote_duration(ms); }

// The velocity in the list is for this note alone: after `60 90`, a plain 62 still plays with the
// stored velocity.
void makenote_list(t_makenote *x, t_symbol *sel, long ac, t_atom *av) {
    if (ac != 2 || !isNumber(av) || !isNumber(av + 1)) return reject(x, sel);
    makenote_play(x, atom_getlong(av), atom_getlong(av + 1));
}

// Sends every pending note-off now, in the order they were scheduled.
void makenote_stop(t_makenote *x, t_symbol *, long, t_atom *) {
    std::map<uint64_t, PendingOff> offs;
    // Emptying x->pending first means that a note started in the chain of one of these note-offs
    // is booked in the fresh map, and this stop doesn't end it.
    offs.swap(*x->pending);
    for (auto &[id, off] : offs) clockUnset(x, off.key);
    for (const auto &[id, off] : offs) makenote_pair(x, off.pitch, 0);
}

void makenote_anything(t_makenote *x, t_symbol *sel, long, t_atom *) { reject(x, sel); }

void makenote_assist(t_makenote *, void *, long m, long a, char *s) {
    const char *text = "";
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Pitch (number) or pitch velocity (list) to play, stop";
    if (m == ASSIST_INLET && a == 1) text = "Inlet 1: Velocity, stored";
    if (m == ASSIST_INLET && a == 2) text = "Inlet 2: Duration in ms, stored";
    if (m == ASSIST_OUTLET && a == 0) text = "Outlet 0: Pitch velocity pairs (list), note-on and note-off";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text);
}

}  // namespace

void makenote_setup() {
    t_class *c = class_new("makenote", (method)makenote_new, (method)makenote_free, sizeof(t_makenote), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)makenote_number, "int", A_GIMME, 0);
    class_addmethod(c, (method)makenote_number, "float", A_GIMME, 0);
    class_addmethod(c, (method)makenote_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)makenote_in1, "in1", A_LONG, 0);
    class_addmethod(c, (method)makenote_ft2, "ft2", A_FLOAT, 0);
    class_addmethod(c, (method)makenote_stop, "stop", A_GIMME, 0);
    class_addmethod(c, (method)makenote_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)makenote_assist, "assist", A_CANT, 0);
    registerClass(c);
    makenote_class = c;
}

}  // namespace host::builtins
