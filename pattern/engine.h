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

// Most trials one batch holds.
constexpr int32_t kMaxTrials = 8;

}  // namespace pattern::detail
