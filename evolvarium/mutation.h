// Mutation: the only operator that changes a bred candidate. First the main
// scale that the active modules share, then every enabled, unlocked module,
// variable by variable, each with a chance set by the rate. The console
// shows the way through: "mutateVar %ld" per module and the step marks
// "s0a" ... "s10" per mutated module.
#pragma once

#include <cstdint>

#include "records.h"
#include "searches.h"

// Mutates the solution in place: its common main scale and every enabled,
// unlocked module. Stops early once `work` is exceeded (breeding then gives
// up); a null work is unbounded.
void mutateSol(t_solution *sol, double rate, t_breedwork *work);

// Mutates one module under the solution's main-scale index.
void mutateVar(t_modvar *m, double rate, int32_t mainScaleIdx, t_breedwork *work);

// The scale mutation shared by the main scale and the sub scales: c3 draws
// a new scale; otherwise c2 resets a scale with a valid catalogue reference
// to its catalogue form less up to two notes, then c1 moves it to another
// mode. A reference is valid with 0 <= index < catalogue size and a shift
// of 0..11.
void mutateScale(int32_t *mask, int32_t *index, int32_t *shift, bool c1, bool c2, bool c3);

// "s9": the rhythm steps (selection, onset steps, lengthening).
void mutateRythm(t_modvar *m, double rate);

// "s10": the sub scale under the solution's main-scale index.
void mutateSubScale(t_modvar *m, double rate, int32_t mainScaleIdx);
