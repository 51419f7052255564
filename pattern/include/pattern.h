// The logistic-map pattern and the two searches that tune its multipliers,
// written once for every holder of pattern parameters. A Chaoticon instance
// fills a View from its fields and duplicate atom lists; a module record
// fills one from its fields and double arrays. The computation never sees
// the holder: whatever it must store (the clamped seqLen, the effective K
// increment, a fitted multiplier) comes back as a value and the holder
// writes it where it belongs. Nothing in here calls the host.
//
// Exactness: every value is bit for bit what the plain step-by-step loop
// gives (double precision in the written order, the map step as
// (K*v)*(1-v), samples rounded to float, the float sequence count). The
// implementation runs independent orbits side by side; results never
// depend on that.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "numeric.h"

namespace pattern {

// The bounds of one holder's update, for every holder alike: the map steps
// of both fits and the pattern, and the values, which must fit one message.
inline constexpr int64_t kMaxUpdateSteps = 100000000;
inline constexpr int64_t kMaxValues = MESSAGE_MAX_ATOMS;

// One set of pattern parameters, read only.
struct View {
    int32_t patLen = 0;     // values per duplicate
    int32_t seqStart = 0;   // first sampled iterate; 1 and below mean the first
    int32_t seqLen = 0;     // values per sequence, as stored (clamped to patLen here)
    int32_t nMult = 0;      // map steps between two sampled iterates
    double k = 0.0;         // K of the first sequence
    double x0 = 0.0;        // orbit start shared by all duplicates
    double kIncrement = 0.0;  // K growth between sequences, before kIncMult
    double kIncMult = 1.0;
    double mult = 0.0;      // width of the output range
    double x0Mult = 1.0;    // unit of the duplicate offsets
    // Duplicate offsets (times x0Mult, added to x0) and transpositions
    // (added to the values). The pattern has min(dupX0Len, dupTransLen)
    // duplicates. The K sweep reads the first entry of each list on its own,
    // 0 when that list is empty. A record fills both with its `duplicates`.
    const double *dupX0 = nullptr;
    int32_t dupX0Len = 0;
    const double *dupTrans = nullptr;
    int32_t dupTransLen = 0;
};

// The View of a holder that keeps the scalar parameters under the View's
// names (a Chaoticon instance, a module record); the holder then sets the
// duplicate lists, which it keeps in a form of its own.
template <typename Holder>
View scalarView(const Holder &h) {
    View v;
    v.patLen = h.patLen;
    v.seqStart = h.seqStart;
    v.seqLen = h.seqLen;
    v.nMult = h.nMult;
    v.k = h.k;
    v.x0 = h.x0;
    v.kIncrement = h.kIncrement;
    v.kIncMult = h.kIncMult;
    v.mult = h.mult;
    v.x0Mult = h.x0Mult;
    return v;
}

// What a computation leaves for the holder to store.
struct Outcome {
    int32_t seqLen = 0;     // seqLen after the clamp to patLen
    double kIncEff = 0.0;   // effective K increment used (instances keep it)
};

// Reusable buffers, one per caller; keeps repeated runs free of allocation.
// Its contents are the implementation's business.
struct Workspace {
    std::vector<double> offsets, laneStart, kSeq, chainV, chainK;
    std::vector<double> samples, lo, hi, batch, reference, zeros;
    std::vector<int32_t> laneOf, laneTrial;
    std::vector<uint8_t> stored;
    std::vector<std::pair<uint64_t, int32_t>> keys;
    // K sweeps already made with this workspace: their inputs' bits, then
    // the result's (kIncMult, runs); a few hundred at most
    std::vector<std::pair<std::array<uint64_t, 8>, std::pair<double, int32_t>>> sweeps;
};

// Number of duplicates: min(dupX0Len, dupTransLen), never below 0.
int32_t duplicates(const View &v);

// Number of values genPattern gives: duplicates x patLen, or 0 when
// patLen <= 0. 64-bit: the product can exceed any 32-bit count.
int64_t valueCount(const View &v);

// The pattern: `out` becomes valueCount(v) values, duplicate after
// duplicate, patLen each. Sound cases: seqLen 0 after the clamp computes no
// sequence (like a negative seqLen: every value is about mult/2 plus the
// transposition); a duplicate whose stored samples are all equal gives 0
// plus its transposition; patLen <= 0 gives no values.
Outcome genPattern(const View &v, std::vector<double> &out, Workspace &ws);

// Map steps one genPattern call performs on v, as the step-by-step loop
// counts them (duplicates x sequences x (warm-up + sampling steps)).
int64_t mapSteps(const View &v);

// The work a caller lets the searches spend, in map steps, each pattern
// value counted as valueSteps more. A computation that would pass the limit
// is not made: the budget is marked exceeded and the search returns at once
// with what it has (the caller decides what that means).
struct Budget {
    int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t valueSteps = 0;  // what one pattern value costs, in map steps
    int64_t used = 0;        // steps charged so far
    bool exceeded = false;   // a computation was refused
};

// Charges `steps`; false (and exceeded set) when they do not fit.
bool charge(Budget &budget, int64_t steps);

// The steps one genPattern run on v costs under the budget's value cost.
int64_t runSteps(const View &v, const Budget &budget);

// --- fitKIncMult: sweep K in doubling steps until it turns ten times.
// The sweep runs genPattern with one duplicate (first offset, first
// transposition), seqLen 1, patLen 100, kIncMult 1, mult 1, and kIncrement
// starting at `startIncrement`, doubling after each run while fewer than ten
// turning points show and the increment is below 1. The result is the
// doubled increment of the last run.
constexpr double kIncStartInstance = 1e-15;  // Chaoticon: at most 50 runs
// 2^-52: where module records start the sweep (at most 52 runs) and their
// perturbation searches
constexpr double kStartRecord = 2.220446049250313e-16;
constexpr int32_t kSweepLen = 100;
// Any positive start reaches 1 within this many doublings; the limit only
// stops a start of 0 or below from sweeping forever (NaN makes no run).
constexpr int32_t kSweepRunLimit = 1100;

struct KIncFit {
    double kIncMult = 0.0;
    int32_t runs = 0;   // genPattern runs made
};
KIncFit fitKIncMult(const View &v, double startIncrement, Workspace &ws);

// Map steps fitKIncMult may perform at most for v.
int64_t kIncFitSteps(const View &v, double startIncrement);

// --- Perturbation search: the smallest doubling change of one field that
// moves the pattern by 2 % of mult. The reference is genPattern on v; then,
// while dist < 0.02 and delta < bound and runs < runLimit:
//   runs += 1; delta *= 2; field = v's field + delta; trial = genPattern;
//   dist = sum_j |d_j| / (v.mult * trialLen), d_j = trial[j] - reference[j],
//   each d_j first truncated toward zero to a 32-bit integer (NaN gives 0)
//   when truncateDiffs is set.
// The caller picks the sign, the start and the limits of its form and
// decides what a run limit means (message, fallback).
//
// A run whose inputs to the map loop repeat those of the run before it (or
// of the reference) is not computed again; the others are charged to the
// budget, if one is given, before they are computed.
enum class Field { X0, K, KIncrement };

struct SearchRule {
    Field field = Field::X0;
    double start = 1e-15;       // delta before its first doubling, sign included
    bool truncateDiffs = true;  // Chaoticon: only whole units count
    double bound = std::numeric_limits<double>::infinity();
    int32_t runLimit = 100;
};

struct Search {
    double delta = 0.0;   // the last delta tried
    int32_t runs = 0;
    Outcome reference;    // of the reference run on v (holders store its seqLen)
};
Search searchDelta(const View &v, const SearchRule &rule, Workspace &ws, Budget *budget = nullptr);

// Map steps searchDelta may perform at most for v and rule.
int64_t searchSteps(const View &v, const SearchRule &rule);

// fitX0Mult, Chaoticon form: x0Mult 1 and every duplicate offset 0 (all
// duplicates start at x0), delta from +-1e-15 (negative when x0 >= 0.5),
// truncated differences, at most 100 runs, no bound. The result's delta is
// the new x0Mult. The record form is searchDelta on a one-duplicate view
// with its own rule.
constexpr double x0StartInstance = 1e-15;
constexpr int32_t x0RunLimitInstance = 100;
SearchRule x0RuleInstance(const View &v);
Search fitX0Mult(const View &v, Workspace &ws);

// The most map steps one Chaoticon update can take on v: the K-increment
// fit, the x0 fit and the pattern, each at its run limit (saturating).
int64_t instanceUpdateSteps(const View &v);

// The View fitX0Mult actually runs (offsets zeroed in ws, x0Mult 1).
View x0SearchView(const View &v, Workspace &ws);

}  // namespace pattern
