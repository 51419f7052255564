// The Auditioner: holds the solution being listened to, sends its parameters
// one message each so a patch can apply them, and sends it back to the
// Evolvarium with the listener's rating. It speaks both forms of the solution
// list through the Evolvarium's table of the parameters (params.h).
#pragma once

#include <cstdint>
#include <limits>

#include "ext.h"
#include "params.h"
#include "records.h"

// Rating and tempo, and each module's groups but the Banger, which is not
// stored: it is a cue sent after a module's settings.
constexpr int32_t AUDITIONER_MAX_GROUPS = 2 + 31 * NUM_MODULES;

// Most atoms one message carries: the host counts them in a short.
constexpr long AUDITIONER_MAX_ATOMS = std::numeric_limits<short>::max();

// One stored parameter: its row of the table, its module and its values,
// typed as "SetSol" reads them.
typedef struct _audgroup {
    int32_t row;
    int32_t module;  // -1 for the rating and the tempo
    t_atom *values;  // owned; null when there are none
    int32_t valuesLen;
} t_audgroup;

typedef struct _auditioner {
    t_object ob;           // host header, always first
    void *paramsOutlet;    // outlet 0: one message per parameter
    void *evoOutlet;       // outlet 1: GetSol and SetSol for the Evolvarium
    t_atom_long solIdx;    // the solution being auditioned
    int32_t loaded;        // a load has named solIdx
    int32_t isSolution;    // the stored list began with the rating: a solution, not GetSol's fallback
    t_audgroup groups[AUDITIONER_MAX_GROUPS];  // in the order of the list, then of later sets
    int32_t groupsLen;
    int32_t keyTonic;  // the key solutions are kept in: its tonic 0 ... 11, or -1 for every scale
    int32_t keyMinor;  // nonzero: a minor key (natural, harmonic or melodic)
} t_auditioner;

// Storing (store.cpp).

// Replaces the stored parameters with a list in the output form, kept as far
// as it parses; posts one line naming what was skipped.
void auditioner_store(t_auditioner *x, long argc, const t_atom *argv);
// Sets one parameter from a name in either form and its values in the input
// form; posts one line and changes nothing when they do not fit.
// Returns the group's index, or -1.
int32_t auditioner_setParam(t_auditioner *x, long argc, const t_atom *argv);
void auditioner_clear(t_auditioner *x);
t_audgroup *auditioner_findGroup(t_auditioner *x, int32_t row, int32_t module);

// The key (palette.cpp).

// "key TONIC major|minor" or "key every".
void auditioner_key(t_auditioner *x, t_symbol *s, long argc, t_atom *argv);
// Brings the stored solution's main scales into the key (and a sub scale
// left without a shared note along); posts which modules moved.
void auditioner_keepInKey(t_auditioner *x);

// Sending (send.cpp).

// Groups [first, last) out of outlet 0 in the input form, each scale also as
// its note list and each run of a module's groups followed by its Banger.
void auditioner_sendParams(t_auditioner *x, int32_t first, int32_t last);
// "SetSol", every stored parameter, the rating, the tempo and "current".
void auditioner_sendRating(t_auditioner *x, double rating);
