// The pattern searches that mutation runs on a module record: the
// K-increment multiplier (fitKIncMult) and how far x0, k or kIncrement must
// move before the module's pattern moves by 2 % of mult (fitX0Mult, fitKStep,
// fitKIncStep). Every pattern and every search loop comes from the one
// computation in pattern/.
//
// A perturbation search doubles a step from +-2^-52 and may make up to
// 10,000 runs; runs that repeat the one before them are not recomputed
// (pattern.h), so results and console lines are those of the
// one-run-at-a-time loop.
//
// Bounded work: one breeding spends at most BREED_MAX_WORK steps, counting
// every map step and BREED_VALUE_STEPS for every pattern value (rescaled,
// compared). A computation that would pass the limit is not made; the work
// is marked exceeded and the searches return at once, so that breeding can
// give up and keep its population (see nextgen.h).
#pragma once

#include <cstdint>

#include "pattern.h"
#include "records.h"

// Runs of one perturbation search at most.
#define SEARCH_MAX_RUNS 10000

// Steps one breeding may spend: well under a second on any pattern shape.
// No generated or bred population comes near it (a standard one needs well
// under a quarter); only stored modules with huge patterns, or patterns that
// ignore the searched field, do.
#define BREED_MAX_WORK (int64_t{1} << 28)

// What one pattern value costs, in map steps.
#define BREED_VALUE_STEPS 8

// The work of one breeding: the budget (used, limit, exceeded) and the
// buffers every search reuses.
typedef struct _breedwork : pattern::Budget {
    _breedwork() {
        limit = BREED_MAX_WORK;
        valueSteps = BREED_VALUE_STEPS;
    }
    pattern::Workspace ws;
} t_breedwork;

// The record's new K-increment multiplier (the record form of pattern/).
double fitKIncMult(const t_modvar *m, t_breedwork *work);

// Sets x0Mult to 1 and returns the x0 step: the search on the first
// duplicate alone (its offset and transposition, 0 without duplicates).
// "X0 LIMIT ERROR %f" and 0.01 at the run limit.
double fitX0Mult(t_modvar *m, t_breedwork *work);

// The K step; "K INC LIMIT ERROR %f" and 0.001 at the run limit.
double fitKStep(t_modvar *m, t_breedwork *work);

// The K-increment step; "K INC INC LIMIT ERROR %f" and 0.1 at the run limit.
double fitKIncStep(t_modvar *m, t_breedwork *work);

// All three clamp the record's seqLen to its patLen, as their reference run
// of genPattern does. A null work means an unbounded search.
