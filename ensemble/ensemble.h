// The Ensemble: plays one whole solution, up to twelve modules at once.
// Inlet 0 takes the Auditioner's parameter messages as they are; inlet 1 a
// bang per sixteenth from a metro; inlet 2 the keys held (pitch velocity);
// inlet 3 the key a patch without keyboard plays over. Outlets 0 ... 11 send
// each module's notes as pitch/velocity pairs, outlet 12 the tick interval
// in ms whenever the tempo changes.
#pragma once

#include "band.h"
#include "ext.h"

constexpr long ENSEMBLE_INLETS = 4;
constexpr long ENSEMBLE_OUTLET_INTERVAL = ensemble::kModules;

typedef struct _ensemble {
    t_object ob;  // host header, always first
    long inletNum;
    void *proxies[ENSEMBLE_INLETS - 1];  // inlets 1 ... 3
    void *noteOutlets[ensemble::kModules];
    void *intervalOutlet;
    ensemble::Band *band;  // owned
} t_ensemble;

// Applies one parameter message (selector and values, as the Auditioner
// sends it); names the Ensemble does not use are ignored.
void ensemble_param(t_ensemble *x, t_symbol *name, long argc, const t_atom *argv);
