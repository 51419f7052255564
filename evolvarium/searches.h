// The pattern searches that mutation runs on a module record: the
// K-increment multiplier (fitKIncMult) and how far x0, k or kIncrement must
// move before the module's pattern moves by 2 % of mult (fitX0Mult, fitKStep,
// fitKIncStep). Every pattern comes from the one computation in pattern/.
//
// A perturbation search doubles a step from +-2^-52 and may make up to
// 10,000 runs. The fast form computes a few runs side by side and does not
// recompute a run whose inputs to the map loop are bit for bit those of the
// run before it (or of the reference): once the step is infinite, or the
// effective K increment is pinned by its cap or its floor, every further run
// repeats the same pattern and so the same distance. Results and console
// lines are those of the one-run-at-a-time loop.
//
// Bounded work: one breeding spends at most BREED_MAX_WORK steps, counting
// every map step and BREED_VALUE_STEPS for every pattern value (rescaled,
// compared). A computation that would pass the limit is not made; the work
// is marked exceeded and the searches return at once, so that breeding can
// give up and keep its population (see nextgen.h).
#pragma once

#include <cstdint>
#include <vector>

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

// The work of one breeding: the budget, the buffers every search reuses,
// and the choice of the straightforward loop (tests and benchmarks compare
// it with the fast one).
typedef struct _breedwork {
    int64_t used = 0;                    // steps charged so far
    int64_t limit = BREED_MAX_WORK;
    bool exceeded = false;               // a computation was refused
    bool plain = false;                  // every run computed one at a time, as written
    pattern::Workspace ws;
    std::vector<double> reference, batch;
    std::vector<double> plainOut;
} t_breedwork;

// Charges `steps`; false (and exceeded set) when they do not fit.
bool chargeWork(t_breedwork *work, int64_t steps);

// The steps one genPattern run on v costs.
int64_t runWork(const pattern::View &v);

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
// of genPattern does. A null work means an unbounded fast search.

// The search loop itself, for the record rules above and for tests: the
// fast form and the straightforward one agree on every result.
pattern::Search searchRecordFast(const pattern::View &v, const pattern::SearchRule &rule, t_breedwork *work);
