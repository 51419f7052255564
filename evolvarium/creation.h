// Random creation: a whole population of fresh candidates. The solution
// named "current" lends every new candidate its modules' enable flags,
// trigger types and input types; everything else is drawn.
#pragma once

#include <cstdint>

#include "ext.h"
#include "records.h"

// Replaces the population (releasing the old one with freeSols) by popSize
// random solutions of numModules modules. Reads "current" from the atoms; an
// index outside the population is taken as 0.
void newGen(t_solution **sols, int32_t *solsLen, int32_t popSize, int32_t numModules, long argc,
            const t_atom *argv);

// Fills a zero-filled solution; the kept lists have keptLen entries.
void randomSol(t_solution *sol, int32_t numModules, const int32_t *keptEnable, const int32_t *keptTriggerType,
               const int32_t *keptInputType, int32_t keptLen);

// Fills every field of a zero-filled module whose enableModule, triggerType
// and inputType are already set, under the solution's main scale.
void randomModVar(t_modvar *mod, int32_t mainScale, int32_t mainScaleIdx, int32_t mainScaleShift);

// The timing length of a total pattern length n: the largest 2^g or
// 3 * 2^(g-1) not above n (the latter only when strictly below n); n itself
// when n < 2.
int32_t timingLen(int32_t n);

// Decides enforceTiming and enforcedLen from triggerType, retrigger and
// duplicates * patLen (random: it draws up to two coins).
void drawTiming(t_modvar *mod);

// The rhythm of rythmLen entries: all ones for triggerType 0, else random
// onsets, some lengthened into the rests after them.
void drawRythm(t_modvar *mod);

// The module's sub scale: a catalogue draw under a chromatic main scale,
// else random pitch classes sharing at least one with the main scale.
void drawSubScale(t_modvar *mod);

// duplicates * patLen, saturated to the int32 range.
int32_t patternTotal(const t_modvar *mod);
