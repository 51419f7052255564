// The pattern computation against the bare arithmetic it performs. Every
// benchmark reports per_step, its time per map step (counted as the plain
// loop counts them: the work the computation stands for), and vs_bare, that
// time over the time of one step of a bare chain of dependent map steps
// measured in the same process: below 1 is faster than the bare arithmetic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "patch.h"
#include "pattern.h"
#include "plain.h"

namespace {

struct Setup {
    int32_t patLen = 32, seqLen = 16, seqStart = 0, nMult = 1;
    std::vector<double> dupX0{0.0}, dupTrans{0.0};

    pattern::View view() const {
        pattern::View v;
        v.patLen = patLen;
        v.seqLen = seqLen;
        v.seqStart = seqStart;
        v.nMult = nMult;
        v.k = 3.75;
        v.x0 = 0.01;
        v.kIncrement = 0.001953125;
        v.kIncMult = 1.0;
        v.mult = 10.0;
        v.x0Mult = 1.0;
        v.dupX0 = dupX0.data();
        v.dupX0Len = static_cast<int32_t>(dupX0.size());
        v.dupTrans = dupTrans.data();
        v.dupTransLen = static_cast<int32_t>(dupTrans.size());
        return v;
    }
};

Setup defaults() { return Setup{}; }

Setup seqStart10() {
    Setup s;
    s.seqStart = 10;  // the sweep turns nowhere yet must be computed in full
    return s;
}

Setup large() {
    Setup s;
    s.patLen = 512;
    s.seqLen = 8;
    s.seqStart = 40;
    s.dupX0 = {0.0, 1.0, 2.0, 3.0};
    s.dupTrans = {0.0, 0.0, 7.0, 12.0};
    return s;
}

// Seconds per step of a dependent chain, the best of a few timed runs.
double bareStepSeconds() {
    static const double seconds = [] {
        double best = 1e9;
        for (int run = 0; run < 20; ++run) {
            double K = 3.75, v = 0.01;
            benchmark::DoNotOptimize(K);
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 200000; ++i) v = (K * v) * (1.0 - v);
            benchmark::DoNotOptimize(v);
            std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
            best = std::min(best, d.count() / 200000);
        }
        return best;
    }();
    return seconds;
}

void reportSteps(benchmark::State &state, int64_t steps) {
    const auto perStep = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["per_step"] = benchmark::Counter(static_cast<double>(steps), perStep);
    state.counters["vs_bare"] = benchmark::Counter(static_cast<double>(steps) * bareStepSeconds(), perStep);
}

// One update of the object: both fits, then the output, as the object runs them.
struct Update {
    double kIncMult, x0Mult;
    int64_t steps;  // map steps the plain loop makes for this update
};

template <bool Plain>
Update update(const Setup &s, pattern::Workspace &ws, std::vector<double> &out) {
    pattern::View v = s.view();
    pattern::KIncFit k = Plain ? pattern::plain::fitKIncMult(v, pattern::kIncStartInstance)
                               : pattern::fitKIncMult(v, pattern::kIncStartInstance, ws);
    v.kIncMult = k.kIncMult;
    pattern::View zeroed = pattern::x0SearchView(v, ws);
    pattern::SearchRule rule = pattern::x0RuleInstance(v);
    pattern::Search x0 = Plain ? pattern::plain::searchDelta(zeroed, rule) : pattern::searchDelta(zeroed, rule, ws);
    v.x0Mult = x0.delta;
    v.seqLen = x0.reference.seqLen;
    if (Plain)
        pattern::plain::genPattern(v, out);
    else
        pattern::genPattern(v, out, ws);

    pattern::View sweep = v;
    sweep.patLen = pattern::kSweepLen;
    sweep.seqLen = 1;
    sweep.dupX0Len = sweep.dupTransLen = 1;
    const int64_t steps = k.runs * pattern::mapSteps(sweep) + (x0.runs + 1) * pattern::mapSteps(zeroed) +
                          pattern::mapSteps(v);
    return {k.kIncMult, x0.delta, steps};
}

void BM_DependentMapSteps(benchmark::State &state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        double K = 3.75, v = 0.01;
        benchmark::DoNotOptimize(K);
        for (int64_t i = 0; i < n; ++i) v = (K * v) * (1.0 - v);
        benchmark::DoNotOptimize(v);
    }
    reportSteps(state, n);
}
BENCHMARK(BM_DependentMapSteps)->Arg(6234)->Arg(100000);

void BM_GenPattern(benchmark::State &state, Setup (*make)(), bool plain) {
    const Setup s = make();
    pattern::Workspace ws;
    std::vector<double> out;
    for (auto _ : state) {
        if (plain)
            pattern::plain::genPattern(s.view(), out);
        else
            pattern::genPattern(s.view(), out, ws);
        benchmark::DoNotOptimize(out.data());
    }
    reportSteps(state, pattern::mapSteps(s.view()));
}
BENCHMARK_CAPTURE(BM_GenPattern, defaults, defaults, false);
BENCHMARK_CAPTURE(BM_GenPattern, plain_defaults, defaults, true);
BENCHMARK_CAPTURE(BM_GenPattern, large, large, false);
BENCHMARK_CAPTURE(BM_GenPattern, plain_large, large, true);

void BM_Update(benchmark::State &state, Setup (*make)(), bool plain) {
    const Setup s = make();
    pattern::Workspace ws;
    std::vector<double> out;
    Update u{};
    for (auto _ : state) {
        u = plain ? update<true>(s, ws, out) : update<false>(s, ws, out);
        benchmark::DoNotOptimize(out.data());
    }
    reportSteps(state, u.steps);
}
BENCHMARK_CAPTURE(BM_Update, defaults, defaults, false);
BENCHMARK_CAPTURE(BM_Update, plain_defaults, defaults, true);
BENCHMARK_CAPTURE(BM_Update, seqStart10, seqStart10, false);
BENCHMARK_CAPTURE(BM_Update, plain_seqStart10, seqStart10, true);
BENCHMARK_CAPTURE(BM_Update, large, large, false);
BENCHMARK_CAPTURE(BM_Update, plain_large, large, true);

// The whole message through the host: delivery, both fits, the list of
// atoms and the host's own handling of the send.
void BM_ChaoticonBang(benchmark::State &state) {
    host::Patch p({PLUGIN_DIR});
    p.onLine([](const std::string &) {});
    p.create("c", "Chaoticon");
    p.send("c", 7, "float 0.0");
    p.send("c", 8, "int 0");
    pattern::Workspace ws;
    std::vector<double> out;
    const Update u = update<false>(defaults(), ws, out);
    for (auto _ : state) p.send("c", 0, "bang");
    reportSteps(state, u.steps);
}
BENCHMARK(BM_ChaoticonBang);

}  // namespace
