// The Evolvarium object: the host-facing shell of the genetic algorithm.
// Handlers live one concern a file: evolvarium.cpp (class, creation,
// release, help texts), generate.cpp, getsol.cpp, setsol.cpp and
// nextgen_command.cpp.
#pragma once

#include "ext.h"
#include "records.h"

// Highest solution index that "SetSol" stores into: growth is bounded so that
// one message cannot ask for gigabytes.
#define MAX_SOL_IDX 1023

// The selector of every list the object sends.
extern t_symbol *evolvarium_sym_list;

void *evolvarium_new(t_atom_long arg);
void evolvarium_free(t_evolvarium *x);
void evolvarium_assist(t_evolvarium *x, void *box, long direction, long index, char *text);
void evolvarium_generate(t_evolvarium *x, t_symbol *s, long argc, t_atom *argv);
void evolvarium_nextgen(t_evolvarium *x, t_symbol *s, long argc, t_atom *argv);
void evolvarium_getsol(t_evolvarium *x, t_symbol *s, long argc, t_atom *argv);
void evolvarium_setsol(t_evolvarium *x, t_symbol *s, long argc, t_atom *argv);

// Only the left inlet takes commands; inlet 1 ignores them silently.
inline bool evolvarium_fromLeftInlet(t_evolvarium *x) { return proxy_getinlet(&x->ob) == 0; }
