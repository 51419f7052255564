// The pattern, computed many orbits at a time. A dependent chain of map
// steps waits on two multiplications per step; the orbits of different
// sequences, duplicates and trials do not depend on each other, so they run
// side by side in vector registers and the processor overlaps them. Every
// operation is the same IEEE operation the plain loop performs on the same
// operands, so the values agree bit for bit.
//
// Two further savings that change no value: duplicates whose start values
// are bit-identical share one orbit (every place a duplicate stores depends
// only on the shape, never on values, so their samples are the same), and
// a sequence stops after its last stored sample.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine.h"
#include "shape.h"

namespace pattern::detail {

namespace {

typedef double d2 __attribute__((vector_size(16)));
typedef float f2 __attribute__((vector_size(8)));

d2 load2(const double *p) {
    d2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store2(double *p, d2 v) { std::memcpy(p, &v, sizeof v); }

// Gives every (trial, distinct start value) a lane; laneOf[b * n + i] is
// the lane of duplicate i in trial b. Start values are told apart by their
// bits, so -0.0 and 0.0 (or two NaNs of different payload) stay apart.
int32_t assignLanes(const double *x0s, int32_t trials, int32_t n, Workspace &ws) {
    ws.laneOf.resize(static_cast<size_t>(trials) * n);
    ws.laneStart.clear();
    ws.laneTrial.clear();
    for (int32_t b = 0; b < trials; ++b) {
        const size_t first = ws.laneStart.size();
        int32_t *laneOf = ws.laneOf.data() + static_cast<size_t>(b) * n;
        if (n <= 16) {
            for (int32_t i = 0; i < n; ++i) {
                const double start = x0s[b] + ws.offsets[i];
                size_t lane = first;
                while (lane < ws.laneStart.size() &&
                       std::bit_cast<uint64_t>(ws.laneStart[lane]) != std::bit_cast<uint64_t>(start))
                    ++lane;
                if (lane == ws.laneStart.size()) {
                    ws.laneStart.push_back(start);
                    ws.laneTrial.push_back(b);
                }
                laneOf[i] = static_cast<int32_t>(lane);
            }
            continue;
        }
        ws.keys.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) ws.keys[i] = {std::bit_cast<uint64_t>(x0s[b] + ws.offsets[i]), i};
        std::sort(ws.keys.begin(), ws.keys.end());
        for (size_t j = 0; j < ws.keys.size(); ++j) {
            if (j == 0 || ws.keys[j].first != ws.keys[j - 1].first) {
                ws.laneStart.push_back(std::bit_cast<double>(ws.keys[j].first));
                ws.laneTrial.push_back(b);
            }
            laneOf[ws.keys[j].second] = static_cast<int32_t>(ws.laneStart.size() - 1);
        }
    }
    return static_cast<int32_t>(ws.laneStart.size());
}

// Runs every orbit of every lane. Sample p of lane `lane` (a double, before
// the rounding) lands at ws.samples[p * lanes + lane]: the lanes of one
// place sit side by side, so everything after runs across lanes. `lanes`
// is a multiple of `width`; a lane past the real ones orbits 0 under K 0
// and stays 0.
void runOrbits(const Shape &sh, int64_t m, int64_t lanes, int32_t width, int32_t trials, Workspace &ws) {
    constexpr int64_t kBlockVectors = 8;
    const int64_t chains = sh.sLive * lanes;
    // a block runs a whole number of vectors rounded up to 1, 2, 4 or 8:
    // the orbits past the last one orbit 0 under K 0 and store nothing
    const int64_t block = kBlockVectors * width;
    const int64_t padded = (chains + block - 1) / block * block;
    const int64_t realLanes = static_cast<int64_t>(ws.laneStart.size());
    ws.chainV.assign(static_cast<size_t>(padded), 0.0);
    ws.chainK.assign(static_cast<size_t>(padded), 0.0);
    for (int64_t s = 0; s < sh.sLive; ++s)
        for (int64_t lane = 0; lane < realLanes; ++lane) {
            ws.chainV[s * lanes + lane] = ws.laneStart[lane];
            ws.chainK[s * lanes + lane] = ws.kSeq[s * trials + ws.laneTrial[lane]];
        }

    // orbit c is lane c % lanes of sequence c / lanes; a vector holds
    // `width` neighbouring lanes of one sequence
    double *dst[kBlockVectors];
    int64_t count[kBlockVectors];
    int64_t s = 0, lane = 0;
    for (int64_t c0 = 0; c0 < chains; c0 += kBlockVectors * width) {
        const int64_t vectors = std::min(kBlockVectors * width, chains - c0) / width;
        int64_t stores = 0;
        for (int64_t i = 0; i < vectors; ++i) {
            count[i] = s < sh.sLive - 1 ? sh.storesPerSeq : sh.lastStores;
            dst[i] = &ws.samples[(s * sh.seqLen) * lanes + lane];
            stores = std::max(stores, count[i]);
            lane += width;
            if (lane == lanes) {
                lane = 0;
                ++s;
            }
        }
        for (int64_t i = vectors; i < kBlockVectors; ++i) count[i] = 0;
        runStoringBlock(width, vectors, &ws.chainV[c0], &ws.chainK[c0], sh.warm, stores, m, dst, count, lanes);
    }
}

// Places that hold a stored sample: a prefix of the pattern, or with a
// single sample per sequence every seqLen-th place. Fills ws.stored for
// the second case and returns the prefix length for the first (-1 if not).
int64_t storedPrefix(const Shape &sh, int32_t patLen, Workspace &ws) {
    if (sh.sLive == 0) return 0;
    if (sh.storesPerSeq == sh.seqLen) return (sh.sLive - 1) * sh.storesPerSeq + sh.lastStores;
    ws.stored.assign(static_cast<size_t>(patLen), 0);
    for (int64_t s = 0; s < sh.sLive; ++s) ws.stored[s * sh.seqLen] = 1;
    return -1;
}

// Rescales every lane to 0 ... mult, in place: the stored samples set lo
// and hi in place order (the plain loop's order, and so its choice between
// -0.0 and 0.0); then each place reads its sample rounded to float.
void scaleLanes(int64_t lanes, int32_t patLen, int64_t prefix, double mult, Workspace &ws) {
    double *x = ws.samples.data();
    ws.lo.assign(static_cast<size_t>(lanes), 999.9);
    ws.hi.assign(static_cast<size_t>(lanes), -999.9);
    for (int32_t p = 0; p < patLen; ++p) {
        if (prefix >= 0 ? p >= prefix : !ws.stored[p]) continue;
        const double *row = x + static_cast<size_t>(p) * lanes;
        for (int64_t j = 0; j < lanes; j += 2) {
            const d2 v = load2(row + j), lo = load2(&ws.lo[j]), hi = load2(&ws.hi[j]);
            store2(&ws.lo[j], lo > v ? v : lo);
            store2(&ws.hi[j], v > hi ? v : hi);
        }
    }
    for (int64_t j = 0; j < lanes; ++j) ws.hi[j] = ws.hi[j] - ws.lo[j];  // hi now holds the span
    const d2 mult2 = {mult, mult}, zero = {0.0, 0.0};
    for (int32_t p = 0; p < patLen; ++p) {
        double *row = x + static_cast<size_t>(p) * lanes;
        for (int64_t j = 0; j < lanes; j += 2) {
            const d2 lo = load2(&ws.lo[j]), span = load2(&ws.hi[j]);
            const d2 sample = __builtin_convertvector(__builtin_convertvector(load2(row + j), f2), d2);
            const d2 value = (mult2 * (sample - lo)) / span;
            store2(row + j, span == zero ? zero : value);
        }
    }
}

}  // namespace

void genBatch(const View &base, Field field, const double *fieldValues, int32_t trials, Workspace &ws, double *out,
              Outcome *oc) {
    // the counts depend on neither k, kIncrement nor x0
    const Shape sh = shapeOf(base, base.k, base.kIncrement);
    double x0s[kMaxTrials], incs[kMaxTrials], ks[kMaxTrials];
    for (int32_t b = 0; b < trials; ++b) {
        ks[b] = field == Field::K ? fieldValues[b] : base.k;
        x0s[b] = field == Field::X0 ? fieldValues[b] : base.x0;
        const double kInc = field == Field::KIncrement ? fieldValues[b] : base.kIncrement;
        incs[b] = effectiveIncrement(base, sh.seqLen, ks[b], kInc);
        oc[b] = Outcome{sh.seqLen, incs[b]};
    }
    if (sh.empty) return;

    const int32_t n = sh.duplicates;
    const int32_t patLen = base.patLen;
    ws.offsets.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) ws.offsets[i] = base.dupX0[i] * base.x0Mult;
    const int32_t lanes = assignLanes(x0s, trials, n, ws);

    // K of every sequence, summed up one increment at a time
    ws.kSeq.resize(static_cast<size_t>(sh.sLive * trials));
    double K[kMaxTrials];
    std::copy(ks, ks + trials, K);
    for (int64_t s = 0; s < sh.sLive; ++s)
        for (int32_t b = 0; b < trials; ++b) {
            ws.kSeq[s * trials + b] = K[b];
            K[b] = K[b] + incs[b];
        }

    const int32_t width = storingWidth(lanes);
    const int64_t stride = (lanes + width - 1) / width * width;
    const size_t values = static_cast<size_t>(stride) * patLen;
    const int64_t prefix = storedPrefix(sh, patLen, ws);
    // places no sequence stores keep the zero of the fresh sample buffer
    if (prefix == patLen)
        ws.samples.resize(values);
    else
        ws.samples.assign(values, 0.0);
    runOrbits(sh, base.nMult, stride, width, trials, ws);
    scaleLanes(stride, patLen, prefix, base.mult, ws);

    const size_t count = static_cast<size_t>(n) * patLen;
    for (int32_t b = 0; b < trials; ++b)
        for (int32_t i = 0; i < n; ++i) {
            const double *w = &ws.samples[ws.laneOf[static_cast<size_t>(b) * n + i]];
            double *dst = out + b * count + static_cast<size_t>(i) * patLen;
            const double trans = base.dupTrans[i];
            for (int32_t p = 0; p < patLen; ++p) dst[p] = w[static_cast<size_t>(p) * stride] + trans;
        }
}

}  // namespace pattern::detail

namespace pattern {

Outcome genPattern(const View &v, std::vector<double> &out, Workspace &ws) {
    out.resize(static_cast<size_t>(valueCount(v)));
    Outcome oc;
    detail::genBatch(v, Field::X0, &v.x0, 1, ws, out.data(), &oc);
    return oc;
}

}  // namespace pattern
