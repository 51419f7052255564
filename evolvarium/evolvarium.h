// The Evolvarium object: the host-facing shell of the genetic algorithm.
// evolvarium.cpp holds the class (creation, release, help texts,
// "Generate", "NextGen"); getsol.cpp and setsol.cpp the list commands.
#pragma once

#include "ext.h"
#include "records.h"

typedef struct _evolvarium {
    t_object ob;    // host header, always first
    long inletNum;  // written by the proxy before each message
    void *proxy;
    void *outlet;
    t_solution *sols;
    int32_t solsLen;
    int32_t generated;
    // each solution's parent in the population before (-1: generated, not
    // bred), as the last "Generate" or "NextGen" left them
    int32_t parents[POP_SIZE];
} t_evolvarium;

// The Evolvarium's population for C++ in the same process (the studio):
// the records its messages work on, read where they are. The instance
// record is the one the host made (host::Patch::instance).
inline const t_evolvarium *evolvarium_of(const void *instance) { return static_cast<const t_evolvarium *>(instance); }

// Highest solution index that "SetSol" stores into: growth is bounded so that
// one message cannot ask for gigabytes.
#define MAX_SOL_IDX 1023

// The selector of every list the object sends.
extern t_symbol *evolvarium_sym_list;

void evolvarium_getsol(t_evolvarium *x, t_symbol *s, long argc, t_atom *argv);
void evolvarium_setsol(t_evolvarium *x, t_symbol *s, long argc, t_atom *argv);

// Only the left inlet takes commands; inlet 1 ignores them silently.
inline bool evolvarium_fromLeftInlet(t_evolvarium *x) { return proxy_getinlet(&x->ob) == 0; }
