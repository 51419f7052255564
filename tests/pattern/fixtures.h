// Small helpers for the pattern tests: a View that owns its duplicate
// lists, starting from the object's defaults.
#pragma once

#include <vector>

#include "pattern.h"

struct Params {
    int32_t patLen = 32, seqStart = 0, seqLen = 16, nMult = 1;
    double k = 3.75, x0 = 0.01, kIncrement = 0.001953125, kIncMult = 1.0, mult = 10.0, x0Mult = 1.0;
    std::vector<double> dupX0{0.0}, dupTrans{0.0};

    pattern::View view() const {
        pattern::View v;
        v.patLen = patLen;
        v.seqStart = seqStart;
        v.seqLen = seqLen;
        v.nMult = nMult;
        v.k = k;
        v.x0 = x0;
        v.kIncrement = kIncrement;
        v.kIncMult = kIncMult;
        v.mult = mult;
        v.x0Mult = x0Mult;
        v.dupX0 = dupX0.data();
        v.dupX0Len = static_cast<int32_t>(dupX0.size());
        v.dupTrans = dupTrans.data();
        v.dupTransLen = static_cast<int32_t>(dupTrans.size());
        return v;
    }
};

inline std::vector<double> pattern_of(const Params &p, pattern::Outcome *oc = nullptr) {
    pattern::Workspace ws;
    std::vector<double> out;
    pattern::Outcome o = pattern::genPattern(p.view(), out, ws);
    if (oc) *oc = o;
    return out;
}

inline double step(double K, double x) { return (K * x) * (1.0 - x); }

// Iterate number n (n >= 1) of the orbit from x under K.
inline double iterate(double K, double x, int n) {
    for (int i = 0; i < n; ++i) x = step(K, x);
    return x;
}
