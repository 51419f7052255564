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

constexpr int64_t kBlockChains = 16;  // orbits held in registers at once

// Runs 2 * N orbits: `warm` steps, then `stores` samples, the first one step
// on and each further one `m` steps on. Sample l of orbit c goes to
// stash[l * 2N + c].
template <int N>
void runBlock(const double *v0, const double *K0, int64_t warm, int64_t stores, int64_t m, double *stash) {
    d2 v[N], K[N];
    for (int i = 0; i < N; ++i) {
        std::memcpy(&v[i], v0 + 2 * i, sizeof(d2));
        std::memcpy(&K[i], K0 + 2 * i, sizeof(d2));
    }
    const d2 one = {1.0, 1.0};
    for (int64_t t = 0; t < warm; ++t)
        for (int i = 0; i < N; ++i) v[i] = (K[i] * v[i]) * (one - v[i]);
    for (int64_t l = 0; l < stores; ++l) {
        const int64_t steps = l == 0 ? 1 : m;
        for (int64_t t = 0; t < steps; ++t)
            for (int i = 0; i < N; ++i) v[i] = (K[i] * v[i]) * (one - v[i]);
        for (int i = 0; i < N; ++i) std::memcpy(stash + l * 2 * N + 2 * i, &v[i], sizeof(d2));
    }
}

void runBlockOf(int64_t chains, const double *v0, const double *K0, int64_t warm, int64_t stores, int64_t m,
                double *stash) {
    if (chains > 8) return runBlock<8>(v0, K0, warm, stores, m, stash);
    if (chains > 4) return runBlock<4>(v0, K0, warm, stores, m, stash);
    if (chains > 2) return runBlock<2>(v0, K0, warm, stores, m, stash);
    return runBlock<1>(v0, K0, warm, stores, m, stash);
}

int64_t paddedWidth(int64_t chains) {
    return chains > 8 ? 16 : chains > 4 ? 8 : chains > 2 ? 4 : 2;
}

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

// Runs every orbit of every lane and leaves sample p of lane `lane` (as a
// double, before the rounding) at ws.samples[lane * patLen + p].
void runOrbits(const Shape &sh, int32_t patLen, int64_t m, int32_t lanes, int32_t trials, Workspace &ws) {
    const int64_t chains = sh.sLive * lanes;
    const int64_t padded = (chains + kBlockChains - 1) / kBlockChains * kBlockChains;
    ws.chainV.assign(static_cast<size_t>(padded), 0.0);
    ws.chainK.assign(static_cast<size_t>(padded), 0.0);
    for (int64_t s = 0; s < sh.sLive; ++s)
        for (int32_t lane = 0; lane < lanes; ++lane) {
            ws.chainV[s * lanes + lane] = ws.laneStart[lane];
            ws.chainK[s * lanes + lane] = ws.kSeq[s * trials + ws.laneTrial[lane]];
        }
    ws.stash.resize(static_cast<size_t>(sh.storesPerSeq * kBlockChains));

    for (int64_t c0 = 0; c0 < chains; c0 += kBlockChains) {
        const int64_t inBlock = std::min(kBlockChains, chains - c0);
        const int64_t width = paddedWidth(inBlock);
        // orbits are ordered by sequence: only the last block can hold the last sequence alone
        const int64_t firstSeq = c0 / lanes;
        const int64_t stores = firstSeq < sh.sLive - 1 ? sh.storesPerSeq : sh.lastStores;
        runBlockOf(inBlock, &ws.chainV[c0], &ws.chainK[c0], sh.warm, stores, m, ws.stash.data());
        for (int64_t c = c0; c < c0 + inBlock; ++c) {
            const int64_t s = c / lanes;
            const int64_t lane = c % lanes;
            const int64_t count = s < sh.sLive - 1 ? sh.storesPerSeq : sh.lastStores;
            double *dst = &ws.samples[lane * patLen + s * sh.seqLen];
            for (int64_t l = 0; l < count; ++l) dst[l] = ws.stash[l * width + (c - c0)];
        }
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

// Rescales lane `lane` to 0 ... mult: the stored samples set lo and hi in
// place order (the same order, and so the same choice between -0.0 and
// 0.0, as the plain loop); every place reads its sample rounded to float.
void scaleLane(int32_t lane, int32_t patLen, int64_t prefix, double mult, Workspace &ws) {
    const double *x = &ws.samples[static_cast<size_t>(lane) * patLen];
    double lo = 999.9, hi = -999.9;
    if (prefix >= 0) {
        for (int64_t p = 0; p < prefix; ++p) {
            lo = lo > x[p] ? x[p] : lo;
            hi = x[p] > hi ? x[p] : hi;
        }
    } else {
        for (int32_t p = 0; p < patLen; ++p)
            if (ws.stored[p]) {
                lo = lo > x[p] ? x[p] : lo;
                hi = x[p] > hi ? x[p] : hi;
            }
    }
    double *w = &ws.scaled[static_cast<size_t>(lane) * patLen];
    const double span = hi - lo;
    if (span == 0) {
        std::fill(w, w + patLen, 0.0);
        return;
    }
    const d2 lo2 = {lo, lo}, span2 = {span, span}, mult2 = {mult, mult};
    int32_t p = 0;
    for (; p + 2 <= patLen; p += 2) {
        d2 v;
        std::memcpy(&v, x + p, sizeof v);
        const d2 sample = __builtin_convertvector(__builtin_convertvector(v, f2), d2);
        const d2 value = (mult2 * (sample - lo2)) / span2;
        std::memcpy(w + p, &value, sizeof value);
    }
    for (; p < patLen; ++p)
        w[p] = (mult * (static_cast<double>(static_cast<float>(x[p])) - lo)) / span;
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

    const size_t laneValues = static_cast<size_t>(lanes) * patLen;
    const int64_t prefix = storedPrefix(sh, patLen, ws);
    // places no sequence stores keep the zero of the fresh sample buffer
    if (prefix == patLen)
        ws.samples.resize(laneValues);
    else
        ws.samples.assign(laneValues, 0.0);
    ws.scaled.resize(laneValues);
    runOrbits(sh, patLen, base.nMult, lanes, trials, ws);
    for (int32_t lane = 0; lane < lanes; ++lane) scaleLane(lane, patLen, prefix, base.mult, ws);

    const size_t count = static_cast<size_t>(n) * patLen;
    for (int32_t b = 0; b < trials; ++b)
        for (int32_t i = 0; i < n; ++i) {
            const double *w = &ws.scaled[static_cast<size_t>(ws.laneOf[static_cast<size_t>(b) * n + i]) * patLen];
            double *dst = out + b * count + static_cast<size_t>(i) * patLen;
            const double trans = base.dupTrans[i];
            for (int32_t p = 0; p < patLen; ++p) dst[p] = w[p] + trans;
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
