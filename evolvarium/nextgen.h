// Breeding: the next population from the rated one. Parents are drawn in
// proportion to their ratings (or, with nothing rated, all from the
// current solution); every child is a copy of its parent, mutated except
// for the first, and starts with rating 0.
#pragma once

#include <cstdint>

#include "ext.h"
#include "records.h"
#include "searches.h"

// What nextGen did.
#define NEXTGEN_EMPTY 0     // no population to breed from: the caller generates
#define NEXTGEN_BRED 1      // the population was replaced
#define NEXTGEN_REFUSED -1  // refused with a console line; the population is unchanged

// The rates a "NextGen" accepts. No default or usual rate is outside; a
// rate beyond them only makes the bounded steps spin through their draws.
#define MUT_RATE_MIN 0.0
#define MUT_RATE_MAX 1.0

// Breeds popSize children from *sols. Reads "MutationRate" (a float) and
// "current" (an integer) from the atoms. `work` bounds the pattern searches
// and may be null (a fresh budget of BREED_MAX_WORK). With `parents`
// (popSize entries), child l's parent index goes into parents[l] when the
// population is bred; nothing is written otherwise.
int32_t nextGen(t_solution **sols, int32_t *solsLen, int32_t popSize, long argc, const t_atom *argv,
                t_breedwork *work = nullptr, int32_t *parents = nullptr);

// Parent indices for 2 * popSize children (the second half is only logged):
// roulette selection by rating when the ratings sum above 0, else `current`
// throughout (0 when current names no solution). A sum beyond the doubles
// is taken scaled, so the shares stay proportional; +inf weighs as the
// largest double, and a NaN or -inf rating leaves no sum above 0. The
// caller frees the array.
int32_t *buildMatPool(const t_solution *sols, int32_t solsLen, int32_t popSize, int32_t current);

// The mutation rate of a message: 0.05, or the float after the last
// "MutationRate" that is followed by one (each such pair is posted).
double readMutRate(long argc, const t_atom *argv);
