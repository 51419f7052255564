// The Evolvarium's breeding cycle as the user waits for it: "NextGen" on a
// generated population whose twelve modules are all enabled (a patch that
// uses every module), at mutation rates 0.05 and 0.5, and "Generate". Each
// benchmark runs one message per seed over kSeeds seeds and reports the
// median and the worst time of one message, in milliseconds.
//
// Searches/production and Searches/plain run the four record searches on
// every module of generated populations, once with the production search
// and once one run at a time as written (the plain loops of the tests): the
// yardstick, which the production search must match bit for bit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "atoms.h"
#include "creation.h"
#include "ext.h"
#include "nextgen.h"
#include "plain_record.h"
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

void nextGenBench(benchmark::State &state, double rate) {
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
            const double start = threadMs();
            nextGen(&p.sols, &p.solsLen, POP_SIZE, static_cast<long>(atoms.size()), atoms.data(), &work);
            ms.push_back(threadMs() - start);
            steps = std::max(steps, work.used);
        }
    }
    report(state, ms);
    state.counters["most_work_steps"] = static_cast<double>(steps);
}

void BM_NextGen_rate005(benchmark::State &state) { nextGenBench(state, 0.05); }
void BM_NextGen_rate05(benchmark::State &state) { nextGenBench(state, 0.5); }

// The four searches of one mutation step on every module of a population.
void searchesBench(benchmark::State &state, bool plain) {
    quietHost();
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (uint32_t seed = 1; seed <= kSeeds / 4; seed++) {
            Population p;
            state.PauseTiming();
            generateAllEnabled(p, seed);
            state.ResumeTiming();
            const double start = threadMs();
            for (int32_t s = 0; s < p.solsLen; s++) {
                for (int32_t i = 0; i < p.sols[s].varsLen; i++) {
                    t_modvar *m = &p.sols[s].vars[i];
                    if (plain) {
                        benchmark::DoNotOptimize(plain_record::kIncMult(m) + plain_record::x0Mult(m) +
                                                 plain_record::kStep(m) + plain_record::kIncStep(m));
                    } else {
                        t_breedwork work;
                        benchmark::DoNotOptimize(fitKIncMult(m, &work) + fitX0Mult(m, &work) + fitKStep(m, &work) +
                                                 fitKIncStep(m, &work));
                    }
                }
            }
            ms.push_back(threadMs() - start);
        }
    }
    report(state, ms);
}

void BM_Searches_production(benchmark::State &state) { searchesBench(state, false); }
void BM_Searches_plain(benchmark::State &state) { searchesBench(state, true); }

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
BENCHMARK(BM_Searches_production)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Searches_plain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NextGen_refused_manyOrbits)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NextGen_refused_longOrbit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NextGen_refused_manyValues)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond)->Iterations(1);
