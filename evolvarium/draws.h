// The Evolvarium's random draws: every chance of the genetic algorithm goes
// through these, from the host's one shared generator (jit_rand). Nothing
// here seeds it; the object does that when an instance is created.
#pragma once

#include <bit>
#include <cstdint>

#include "numeric.h"

// A value in [0, 1) with 52 random fraction bits, from three generator values.
double randUnit(void);

// An integer in 0..n-1 from one generator value; 0, drawing nothing, when n < 1.
int32_t randInt(int32_t n);

// The warp curve (c - c^(1-a)) / (c - 1) with c = 2^s: 0 and 1 stay put,
// s < 0 crowds draws towards 0, s > 0 towards 1. s is never 0.
double expWarp(double a, double s);
double expWarpInv(double y, double s);

// Two warps joined at the pivot c (0 < c < 1); s > 0 peaks the draws at c.
double pivotWarp(double x, double s, double c);
double pivotWarpInv(double y, double s, double c);

double drawWarp(double s);             // expWarp(randUnit(), s)
double drawPivot(double s, double c);  // pivotWarp(randUnit(), s, c)

// A drawn double as a whole number: truncated, saturating, NaN as 0.
inline int32_t trunc32(double v) { return num::trunc_sat<int32_t>(v); }

// The exponent of the highest set bit of n > 0.
inline int32_t floorLog2(int32_t n) { return static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(n))) - 1; }

// Most draws a bounded step makes before it gives up (see below).
#define STEP_MAX_DRAWS 10000

// v moved by a uniform step in [-w, w) to a value strictly between lo and hi
// (v is first clamped to [lo, hi]). After STEP_MAX_DRAWS rejected steps the
// clamped v is returned, moved to the nearest double inside the window; a
// window with hi <= lo returns lo.
double stepWithin(double v, double w, double hi, double lo);

// v moved up or down by expWarp(randUnit(), s) * w to a value in [lo, hi),
// with the same bound on the number of draws as stepWithin.
double warpStepWithin(double v, double w, double hi, double lo, double s);

// A small move of the uniform draw behind a warped value.
double stepWarp(double x, double s);
double stepPivot(double x, double s, double c);

// A random scale from the catalogue: a mask with bits 0 and 12 set, the
// catalogue index drawn and the rotation (shift). mainWeights 1 favours the
// chromatic entry and entry 3 more strongly than mainWeights 0.
void randScale(int32_t *mask, int32_t *index, int32_t *shift, int32_t mainWeights);
