// The Evolvarium's breeding cycle as the user waits for it: "NextGen" on a
// generated population whose twelve modules are all enabled (a patch that
// uses every module), at mutation rates 0.05 and 0.5, and "Generate". Each
// benchmark runs one message per seed over kSeeds seeds and reports the
// median and the worst time of one message, in milliseconds.
//
// NextGen/.../plain runs every search one run at a time as written: the
// yardstick for the fast searches, which must give the same results.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "atoms.h"
#include "creation.h"
#include "ext.h"
#include "nextgen.h"
#include "patch.h"
#include "scales.h"

namespace {

constexpr uint32_t kSeeds = 24;

struct Population {
    t_solution *sols = nullptr;
    int32_t solsLen = 0;
    ~Population() {
        if (sols) freeSols(&sols, &solsLen);
    }
};

// A quiet host: console lines are counted, not kept.
struct Host {
    host::Patch patch;
    int64_t lines = 0;
    Host() {
        buildScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);
        patch.onLine([this](const std::string &) { lines++; });
    }
};

Host &quietHost() {
    static Host h;
    return h;
}

// A population of POP_SIZE with every module enabled, rated 1..10.
void generateAllEnabled(Population &p, uint32_t seed) {
    jit_rand_setseed(seed);
    newGen(&p.sols, &p.solsLen, POP_SIZE, NUM_MODULES, 0, nullptr);
    for (int32_t i = 0; i < NUM_MODULES; i++) p.sols[0].vars[i].enableModule = 1;
    host::Atoms current = host::parseAtoms("current 0");
    newGen(&p.sols, &p.solsLen, POP_SIZE, NUM_MODULES, static_cast<long>(current.size()), current.data());
    for (int32_t s = 0; s < p.solsLen; s++) p.sols[s].rating = s + 1;
}

void report(benchmark::State &state, std::vector<double> &ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    state.counters["worst_ms"] = ms.back();
    state.counters["seeds"] = static_cast<double>(ms.size());
}

// The time the message keeps its thread busy: the thread's CPU time, so
// that other work on the machine does not count.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void nextGenBench(benchmark::State &state, double rate, bool plain) {
    quietHost();
    const std::string message = "MutationRate " + std::to_string(rate) + " current 0";
    host::Atoms atoms = host::parseAtoms(message);
    std::vector<double> ms;
    int64_t steps = 0;
    for (auto _ : state) {
        ms.clear();
        for (uint32_t seed = 1; seed <= kSeeds; seed++) {
            Population p;
            state.PauseTiming();
            generateAllEnabled(p, seed);
            state.ResumeTiming();
            t_breedwork work;
            work.plain = plain;
            const double start = threadMs();
            nextGen(&p.sols, &p.solsLen, POP_SIZE, static_cast<long>(atoms.size()), atoms.data(), &work);
            ms.push_back(threadMs() - start);
            steps = std::max(steps, work.used);
        }
    }
    report(state, ms);
    state.counters["most_work_steps"] = static_cast<double>(steps);
}

void BM_NextGen_rate005(benchmark::State &state) { nextGenBench(state, 0.05, false); }
void BM_NextGen_rate05(benchmark::State &state) { nextGenBench(state, 0.5, false); }
void BM_NextGen_rate005_plain(benchmark::State &state) { nextGenBench(state, 0.05, true); }
void BM_NextGen_rate05_plain(benchmark::State &state) { nextGenBench(state, 0.5, true); }

// Stored modules beyond anything generated or bred: every pattern just
// inside the record bounds (4,194,304 map steps, 32767 values), as many
// short orbits, as one long orbit, or as many values from almost no map
// steps. Breeding gives up at its work budget; this is how long the refused
// message keeps the thread.
void refusedBench(benchmark::State &state, int32_t patLen, int32_t seqLen, int32_t seqStart, int32_t nMult) {
    quietHost();
    host::Atoms atoms = host::parseAtoms("MutationRate 0.5");
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (uint32_t seed = 1; seed <= 4; seed++) {
            Population p;
            state.PauseTiming();
            generateAllEnabled(p, seed);
            for (int32_t s = 0; s < p.solsLen; s++) {
                for (int32_t i = 0; i < NUM_MODULES; i++) {
                    t_modvar &m = p.sols[s].vars[i];
                    m.patLen = patLen;
                    m.seqLen = seqLen;
                    m.seqStart = seqStart;
                    m.nMult = nMult;
                    m.duplicates = 1;
                }
            }
            state.ResumeTiming();
            const double start = threadMs();
            nextGen(&p.sols, &p.solsLen, POP_SIZE, static_cast<long>(atoms.size()), atoms.data());
            ms.push_back(threadMs() - start);
        }
    }
    report(state, ms);
}

void BM_NextGen_refused_manyOrbits(benchmark::State &state) { refusedBench(state, 4000, 1, 1000, 1); }
void BM_NextGen_refused_longOrbit(benchmark::State &state) { refusedBench(state, 4000, 4000, 1, 1048); }
void BM_NextGen_refused_manyValues(benchmark::State &state) { refusedBench(state, 32767, 32767, 1, 0); }

void BM_Generate(benchmark::State &state) {
    quietHost();
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (uint32_t seed = 1; seed <= kSeeds; seed++) {
            Population p;
            state.PauseTiming();
            generateAllEnabled(p, seed);
            jit_rand_setseed(seed + 1000);
            host::Atoms current = host::parseAtoms("current 0");
            state.ResumeTiming();
            const double start = threadMs();
            newGen(&p.sols, &p.solsLen, POP_SIZE, NUM_MODULES, static_cast<long>(current.size()), current.data());
            ms.push_back(threadMs() - start);
        }
    }
    report(state, ms);
}

}  // namespace

BENCHMARK(BM_NextGen_rate005)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NextGen_rate05)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NextGen_rate005_plain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NextGen_rate05_plain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NextGen_refused_manyOrbits)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NextGen_refused_longOrbit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NextGen_refused_manyValues)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond)->Iterations(1);
