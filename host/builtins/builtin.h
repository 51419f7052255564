// What the host's built-in classes share: reading creation arguments,
// taking numbers at an inlet, the line for what an inlet cannot take, and
// registering the class. Each class lives in a file of its own here and
// uses the same class machinery as the plug-ins.
#pragma once

#include <cmath>
#include <new>
#include <string>

#include "atoms.h"
#include "clock.h"
#include "ext.h"
#include "midi_event.h"
#include "patch_error.h"

namespace host::builtins {

inline bool isNumber(const t_atom *a) { return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT; }

// A number that is neither NaN nor infinite.
inline bool finiteNumber(const t_atom *a) {
    return atom_gettype(a) == A_LONG || (atom_gettype(a) == A_FLOAT && std::isfinite(atom_getfloat(a)));
}

// One number and nothing else: what a number inlet takes.
inline bool oneNumber(long ac, const t_atom *av) { return ac == 1 && isNumber(av); }

// A built-in's record as a C++ object in the memory object_alloc gives:
// members with constructors and destructors, the host's header kept.
template <class T>
T *newRecord(t_class *c) {
    void *mem = object_alloc(c);
    if (!mem) return nullptr;
    t_object header = *static_cast<t_object *>(mem);
    auto *x = new (mem) T();
    x->ob = header;
    return x;
}

// The release of such a record: its members go; the host frees the memory.
template <class T>
void deleteRecord(T *x) {
    x->~T();
}

// One atom out of an outlet: an int as int, a float as float, a symbol as a
// message of that selector.
void sendAtom(void *out, const t_atom &a);
// A message as it came: bang, int, float, or a selector with its atoms.
void sendMessage(void *out, t_symbol *sel, long ac, t_atom *av);

// Creation arguments: at most `most` numbers, else a script error that
// says what the class takes.
void numberArgs(const char *cls, long ac, const t_atom *av, long most, const char *what);

[[noreturn]] void argError(const std::string &what);

// A note, program or control change of box x for its patch's lines and files.
void emitMidi(void *x, MidiEvent::Kind kind, int channel, t_atom_long value, t_atom_long velocity);

// The error line for a message the inlet cannot take.
void reject(void *x, t_symbol *sel);

// Makes the class a box class of the host, marked as its own.
void registerClass(t_class *c);

// One registration per class, called once by the host.
void noteout_setup();
void metro_setup();
void delay_setup();
void step_setup();
void makenote_setup();
void route_setup();
void trigger_setup();
void pack_setup();
void unpack_setup();
void arith_setup();
void select_setup();
void value_setup();
void spigot_setup();
void random_setup();
void ctlout_setup();

}  // namespace host::builtins
