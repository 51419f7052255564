// The pattern computed step by step, exactly in the written order, one
// orbit at a time, and the two searches run by it one run at a time. It is
// the yardstick: the production computation in pattern/ must agree with it
// bit for bit, which the tests check on many random inputs, and the
// benchmarks time both.
#pragma once

#include <vector>

#include "pattern.h"

namespace pattern::plain {

Outcome genPattern(const View &v, std::vector<double> &out);

// fitKIncMult and the perturbation search, run with the plain genPattern.
KIncFit fitKIncMult(const View &v, double startIncrement);
Search searchDelta(const View &v, const SearchRule &rule);

}  // namespace pattern::plain
