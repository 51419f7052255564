// The pattern code on a module record (t_modvar): a View over the record's
// PatternGen fields and double arrays, and the record forms of genPattern
// and fitKIncMult built on the one computation in pattern.h.
//
// Bounds of the record form (no generated or bred module comes near them;
// only a stored list can): a pattern of more than RECORD_MAX_VALUES values or
// more than RECORD_MAX_MAP_STEPS map steps is not computed (the result is
// empty), and a K sweep that would take more than RECORD_MAX_SWEEP_STEPS map
// steps is not run (the result is 1.0, as when no sweep turns ten times).
#pragma once

#include <cstdint>
#include <vector>

#include "numeric.h"
#include "pattern.h"
#include "records.h"

// A pattern longer than one message can carry is not computed.
#define RECORD_MAX_VALUES MESSAGE_MAX_ATOMS
#define RECORD_MAX_MAP_STEPS (int64_t{1} << 22)
#define RECORD_MAX_SWEEP_STEPS (int64_t{1} << 24)

// The record's parameters: both duplicate lists have `duplicates` entries
// (none when it is 0 or below), the offsets taken times the record's x0Mult.
pattern::View recordView(const t_modvar *m);

// True when the record form computes nothing for v (beyond its bounds).
bool recordComputesNothing(const pattern::View &v);

// The record's pattern into `out` (duplicate after duplicate). A seqLen
// above patLen is clamped in the record itself and stays so.
void recordPattern(t_modvar *m, std::vector<double> &out, pattern::Workspace &ws);

// The new K-increment multiplier of the record: the sweep from 2^-52 with
// the first offset and transposition (0 when the record has no duplicates).
// The record is not changed.
double recordKIncMult(const t_modvar *m, pattern::Workspace &ws);
