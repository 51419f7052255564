// What the host's built-in classes share: reading creation arguments,
// taking numbers at an inlet, the line for what an inlet cannot take, and
// registering the class. Each class lives in a file of its own here and
// uses the same class machinery as the plug-ins.
#pragma once

#include <string>

#include "atoms.h"
#include "clock.h"
#include "ext.h"
#include "patch.h"

namespace host::builtins {

inline bool isNumber(const t_atom *a) { return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT; }

// One number and nothing else: what a number inlet takes.
inline bool oneNumber(long ac, const t_atom *av) { return ac == 1 && isNumber(av); }

// Creation arguments: at most `most` numbers, else a script error that
// says what the class takes.
void numberArgs(const char *cls, long ac, const t_atom *av, long most, const char *what);

[[noreturn]] void argError(const std::string &what);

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

}  // namespace host::builtins
