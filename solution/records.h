// The Evolvarium's records: one candidate solution and the settings of one
// PlayModule, with the operations every part of the genetic
// algorithm shares (deep copy, release, active modules, input-chain check).
// Records are zero-filled when allocated and released explicitly; nothing is
// shared between two solutions.
#pragma once

#include <cstdint>

#include "ext.h"
#include "sizes.h"

// The settings of one PlayModule. Arrays are owned: rythm holds rythmLen
// entries, dupX0 and dupTrans hold duplicates entries each (null when 0).
typedef struct _modvar {
    int32_t inputType;  // below 2: own input; 2 and above: a source module
    int32_t threshTime;
    int32_t scaleSplit;
    int32_t stepNoSplit;
    int32_t patLen;
    int32_t seqLen;
    int32_t seqStart;
    int32_t nMult;
    int32_t duplicates;
    double x0;
    double kIncrement;
    double k;
    double mult;
    int32_t rythmLen;
    int32_t *rythm;
    double *dupX0;     // start offsets, before scaling by x0Mult
    double *dupTrans;  // transpositions, whole numbers in generated modules
    int32_t triggerType;
    int32_t retrigger;
    int32_t noteDuration;
    int32_t chordSize;
    int32_t enforceTiming;
    int32_t enforcedLen;
    int32_t octaveRange;
    int32_t startPoint;
    int32_t keyboardTrans;
    int32_t subScale;  // scale mask, bit 12 repeats bit 0
    int32_t subScaleIdx;
    int32_t subScaleShift;
    int32_t mainScale;
    int32_t mainScaleIdx;
    int32_t mainScaleShift;
    int32_t lockModule;
    int32_t enableModule;
    int32_t beatLen;
    double x0Mult;    // not in the solution list
    double kIncMult;  // not in the solution list
} t_modvar;

// One candidate: a module record per PlayModule, tempo and rating.
typedef struct _solution {
    t_modvar *vars;
    int32_t varsLen;  // NUM_MODULES, or 0 for a slot made empty by growth
    int32_t tempo;
    double rating;
    int32_t mainScale;  // the main scale most active modules share
    int32_t mainScaleIdx;
    int32_t mainScaleShift;
} t_solution;

// dst becomes a deep copy of src (rating, tempo and scale included).
void copySol(const t_solution *src, t_solution *dst);

// The one release of each record kind. freeModVar frees the module's three
// arrays, freeSol every module's arrays and the module array; each leaves
// its pointers null, so a released record holds nothing and may be released
// again. freeSol keeps varsLen, the count a rebuilt solution has again.
// Neither posts.
void freeModVar(t_modvar *m);
void freeSol(t_solution *sol);

// Releases the whole population, posting "Free Sols %ld" / "Free Vars %ld".
void freeSols(t_solution **sols, int32_t *solsLen);

// Indices of the enabled modules, ascending; activeModIndexes needs room for
// NUM_MODULES entries (modules beyond that are never counted).
void getActiveMods(const t_solution *sol, int32_t *activeModIndexes, int32_t *activeModsLen);

// The module that module i takes its input from, or a negative number when
// it takes its own input.
int32_t sourceModule(int32_t i, int32_t inputType);

// 1 when every input chain of the first n modules ends, 0 on a cycle.
int32_t inputChainsOk(const t_solution *sol, int32_t n);
