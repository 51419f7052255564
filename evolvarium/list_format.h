// A solution as one flat atom list: parameter names, each followed by its
// values. "GetSol" writes the output form, whose names join their parts with
// one colon ("PlayModule:PatternGen[3]:K") and end every group with "&";
// "SetSol" reads the input form, whose names use two colons
// ("PlayModule::PatternGen[3]::K"), in any order. Both follow the one table
// of the parameters in params.h.
#pragma once

#include <cstdint>

#include "ext.h"
#include "numeric.h"
#include "params.h"
#include "records.h"

// Longest list that one send may carry (the host counts atoms in 16 bits).
#define MAX_SEND_ATOMS MESSAGE_MAX_ATOMS

// Appending to an atom array.
void appendFloat(t_atomarray *arr, double f);
void appendLong(t_atomarray *arr, t_atom_long n);
void appendSym(t_atomarray *arr, const char *text);
void appendSymFmt(t_atomarray *arr, const char *fmt, long i);  // fmt has one %ld
void appendFloats(t_atomarray *arr, const double *values, int32_t n);
void appendLongs(t_atomarray *arr, const int32_t *values, int32_t n);

// The output form.
void solToList(const t_solution *sol, t_atomarray *arr);
void modToList(const t_modvar *mod, long i, t_atomarray *arr);

// The input form: the solution's modules are rebuilt from the names found
// (varsLen never changes); rating and tempo change only where named.
void listToSol(t_solution *sol, long argc, const t_atom *argv);
// mod is expected cleared; only its fields named in the list are set.
void listToMod(t_modvar *mod, long i, long argc, const t_atom *argv);

// Index of the first symbol atom whose text is `text`, -1 when none is.
long findSym(long argc, const t_atom *argv, const char *text);
// findSym with the name `fmt` formatted with module index i.
long findModParam(long argc, const t_atom *argv, const char *fmt, long i);

// The integer after the first symbol "current" that is followed by one; a
// "current" that is the last atom or is followed by anything else is passed
// over. Returns 1 and sets *idx when found, else 0.
int32_t findCurrent(long argc, const t_atom *argv, int32_t *idx);
