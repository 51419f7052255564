// fitKIncMult: the K sweep. Each run samples one iterate per sequence, and
// sequence s runs under K summed from k one increment at a time. Two runs
// often share orbits: once the increment is a multiple of K's last place
// the sums are exact, so sequence s of a run has the K of sequence 2s of
// the run before; below that, neighbouring sequences round to the same K;
// and a capped increment repeats the run before. An orbit depends only on
// its start and K, so each of those is taken over instead of computed
// again, and only the new orbits run, side by side.
#include <algorithm>
#include <bit>
#include <cmath>

#include "engine.h"
#include "fitrules.h"
#include "shape.h"

namespace pattern {

namespace {

// A sweep that samples the first iterate from a start in 0 ... 1 is
// monotone in K: K*v and then *(1 - v) only round, and rounding keeps
// order; so do the float rounding, the rescaling by a positive span and
// the transposition. K moves one way within a run (by a finite increment of
// either sign), so the values never turn, except that the second value may
// count against the two zeros the count starts from: at most one turning
// point, never ten. Such a sweep runs until the increment reaches 1, and
// computing it would change nothing.
bool sweepCannotTurn(const View &sweep) {
    if (sweep.seqStart > 1) return false;
    const double start = sweep.x0 + sweep.dupX0[0] * sweep.x0Mult;
    // finite K all along: |k| and every increment far below overflow
    return start >= 0 && start <= 1 && std::fabs(sweep.k) <= 1e300 && std::isfinite(sweep.dupTrans[0]);
}

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Whether summing `live` increments onto k one at a time rounds nowhere:
// the increment is a power of two, so every sum is a multiple of the
// smaller of it and k's lowest bit, and none reaches 2^53 of those units.
// Then K of sequence s is k + s * eff, and the run with twice the increment
// has the K of every second sequence. (Both sides of the comparison are
// multiples of the unit: the test itself does not round below the bound.)
bool exactSums(double k, double eff, int64_t live) {
    const uint64_t bits = std::bit_cast<uint64_t>(eff);
    if (!(eff > 0) || !std::isfinite(eff) || (bits & ((uint64_t{1} << 52) - 1)) != 0 || (bits >> 52) == 0) return false;
    if (!std::isfinite(k) || live < 1) return false;
    double unit = eff;
    if (k != 0) {
        int exp = 0;
        const double m = std::frexp(std::fabs(k), &exp);  // |k| = m * 2^exp, 0.5 <= m < 1
        const uint64_t significand = static_cast<uint64_t>(std::ldexp(m, 53));
        unit = std::min(unit, std::ldexp(1.0, exp - 53 + std::countr_zero(significand)));
    }
    return std::fabs(k) + static_cast<double>(live - 1) * eff < std::ldexp(unit, 53);
}

// Sweeps a workspace remembers before it starts over: a breeding makes a
// few hundred.
constexpr size_t kRememberedSweeps = 512;

KIncFit sweepRuns(const detail::SweepView &sweep, double startIncrement, Workspace &ws);

}  // namespace

KIncFit fitKIncMult(const View &v, double startIncrement, Workspace &ws) {
    detail::SweepView sweep(v, startIncrement);
    const View &sv = sweep.view;
    // everything the sweep reads: breeding often sweeps one module's
    // pattern again, for a child of the same parent
    const std::array<uint64_t, 8> inputs = {std::bit_cast<uint64_t>(sv.k),
                                            std::bit_cast<uint64_t>(sv.x0),
                                            std::bit_cast<uint64_t>(sv.x0Mult),
                                            std::bit_cast<uint64_t>(sweep.offset),
                                            std::bit_cast<uint64_t>(sweep.trans),
                                            std::bit_cast<uint64_t>(startIncrement),
                                            static_cast<uint64_t>(static_cast<int64_t>(sv.seqStart)),
                                            static_cast<uint64_t>(static_cast<int64_t>(sv.nMult))};
    for (const auto &[key, made] : ws.sweeps)
        if (key == inputs) return KIncFit{made.first, made.second};
    const KIncFit fit = sweepRuns(sweep, startIncrement, ws);
    if (ws.sweeps.size() >= kRememberedSweeps) ws.sweeps.clear();
    ws.sweeps.push_back({inputs, {fit.kIncMult, fit.runs}});
    return fit;
}

namespace {

KIncFit sweepRuns(const detail::SweepView &sweep, double startIncrement, Workspace &ws) {
    const View &sv = sweep.view;
    KIncFit fit;
    double inc = startIncrement;
    if (sweepCannotTurn(sv)) {
        for (; inc < 1 && fit.runs < kSweepRunLimit; inc *= 2) ++fit.runs;
        fit.kIncMult = inc;
        return fit;
    }

    // seqLen 1: sequence s stores its one sample at place s, after the
    // warm-up and one step; the shape does not depend on the increment
    const detail::Shape sh = detail::shapeOf(sv, sv.k, sv.kIncrement);
    const int64_t live = sh.storesPerSeq > 0 ? sh.sLive : 0;
    const int64_t steps = sh.warm + 1;
    const double start = sv.x0 + sweep.offset * sv.x0Mult;
    const size_t n = static_cast<size_t>(live);
    const size_t padded = static_cast<size_t>(sv.patLen) + 8;
    ws.kSeq.resize(n);
    ws.samples.assign(padded, 0.0);  // this run's samples, and ...
    ws.batch.assign(padded, 0.0);    // ... the run before's
    ws.chainK.resize(n);
    ws.chainV.resize(n);
    ws.laneOf.resize(n);
    ws.lo.resize(static_cast<size_t>(sv.patLen) + 10);
    bool havePrevious = false;
    bool prevExact = false;
    double prevEff = 0.0;

    while (inc < 1 && fit.runs < kSweepRunLimit) {
        ++fit.runs;
        const double eff = detail::effectiveIncrement(sv, sh.seqLen, sv.k, inc);
        inc = 2 * inc;
        // a capped increment repeats the run before, which did not end the sweep
        if (havePrevious && sameBits(eff, prevEff)) continue;
        double *K = ws.kSeq.data(), *sample = ws.samples.data();
        const double *prevSample = ws.batch.data();
        const bool exact = exactSums(sv.k, eff, live);
        const int64_t half = (live + 1) / 2;
        if (exact && havePrevious && prevExact && sameBits(0.5 * eff, prevEff)) {
            // sequence s < half has the K of sequence 2s of the run before
            for (int64_t s = 0; s < half; ++s) sample[s] = prevSample[2 * s];
            for (int64_t s = half; s < live; ++s) K[s] = sv.k + static_cast<double>(s) * eff;
            detail::runChains(K + half, start, sample + half, live - half, steps);
        } else {
            // K summed one increment at a time; neighbours that round to
            // one K share an orbit (no branches: in this regime they follow
            // no pattern)
            double sum = sv.k;
            int64_t chains = 0;
            for (int64_t s = 0; s < live; ++s) {
                K[s] = sum;
                sum = sum + eff;
                const bool fresh = s == 0 || !sameBits(K[s], K[s - 1]);
                ws.chainK[chains] = K[s];
                ws.laneOf[s] = static_cast<int32_t>(chains);
                chains += fresh;
                ws.laneOf[s] -= !fresh;
            }
            detail::runChains(ws.chainK.data(), start, ws.chainV.data(), chains, steps);
            for (int64_t s = 0; s < live; ++s) sample[s] = ws.chainV[ws.laneOf[s]];
        }

        if (detail::sweepTurns(sample, live, sv.patLen, sv.mult, sweep.trans, ws.lo.data()) >= 10) break;
        ws.samples.swap(ws.batch);
        havePrevious = true;
        prevExact = exact;
        prevEff = eff;
    }
    fit.kIncMult = inc;
    return fit;
}

}  // namespace

}  // namespace pattern
