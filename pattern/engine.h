// The fast pattern computation: several patterns that differ only in one
// field (x0, k or kIncrement) computed together, so that their orbits run
// side by side. The searches use it to try a few steps of their doubling
// at once; genPattern is the batch of one.
#pragma once

#include <cstdint>

#include "pattern.h"

namespace pattern::detail {

// Trial b is `base` with `field` set to fieldValues[b]. Writes trial b's
// valueCount(base) values at out + b * valueCount(base) and its outcome at
// oc[b].
void genBatch(const View &base, Field field, const double *fieldValues, int32_t trials, Workspace &ws, double *out,
              Outcome *oc);

// Runs orbit i (from `start` under K[i]) for `steps` map steps, for every
// i < n, and leaves its last value in out[i].
void runChains(const double *K, double start, double *out, int64_t n, int64_t steps);

// The loops run in vectors of the widest width the processor supports; a
// test can ask for 2, 4 or 8 doubles (at most what the processor has) to
// check every width. Returns the width now in use.
int32_t useWidth(int32_t doubles);

// Orbits that store samples as they go (genPattern's sequences) run in
// vectors of storingWidth(lanes) doubles; the lanes of a batch are padded
// to a multiple of it, so that a vector holds orbits of one sequence.
int32_t storingWidth(int64_t lanes);

// Runs `vectors` (at most 8) vectors of `width` orbits, reading as many
// vectors from v0 and K0 as `vectors` rounded up to 1, 2, 4 or 8: `warm` steps, then
// up to `stores` samples, the first one step on and each further one `m`
// steps on; vector i writes sample l to dst[i] + l * stride while
// l < count[i].
void runStoringBlock(int32_t width, int64_t vectors, const double *v0, const double *K0, int64_t warm, int64_t stores,
                     int64_t m, double *const *dst, const int64_t *count, int64_t stride);

// One K sweep run: rescales `live` samples to patLen values with mult and
// the transposition, as genPattern does, and counts their turning points.
// `samples` holds patLen + 8 doubles, 0 past `live` (places without a
// sample read 0); `scratch` holds patLen + 10.
int32_t sweepTurns(const double *samples, int64_t live, int32_t patLen, double mult, double trans, double *scratch);

// Most trials one batch holds.
constexpr int32_t kMaxTrials = 8;

}  // namespace pattern::detail
