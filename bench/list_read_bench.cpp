// "SetSol" on long messages: reading a solution of NUM_MODULES modules from
// an input-form list padded with other atoms to N atoms. The reader indexes
// the message's symbols once, so its time per atom stays flat as N grows
// (the complexity fit reports O(N)). For comparison, ScanPerName looks every
// name up by a scan of the whole message, as a reader without the index
// would, and counts the atoms those scans compare: names x N.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "atoms.h"
#include "list_format.h"
#include "patch.h"
#include "scales.h"

namespace {

struct Host {
    host::Patch patch;
    Host() {
        buildScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);
        patch.onLine([](const std::string &) {});
    }
};

Host &quietHost() {
    static Host h;
    return h;
}

// Every module's groups in the input form, then filler symbols and numbers
// that name nothing, up to n atoms.
host::Atoms longSetSol(size_t n) {
    std::string text = "PlayModule::Rating 2.5 TempoPanel::Tempo 4";
    for (int i = 0; i < NUM_MODULES; i++) {
        const std::string m = std::to_string(i);
        text += " PlayModule::PatternGen[" + m + "]::K 3.75 PlayModule::PatternGen[" + m + "]::PatLen 12" +
                " PlayModule::PatternGen[" + m + "]::RythmLen 4 PlayModule::PatternGen[" + m + "]::Rythm 1 0 1 1" +
                " PlayModule::MainScale[" + m + "]::Scale 12 100 16 100 19 100 PlayModule::EnableModule[" + m + "] 1";
    }
    host::Atoms atoms = host::parseAtoms(text);
    for (size_t k = 0; atoms.size() < n; k++)
        atoms.push_back(k % 2 ? host::makeLong(static_cast<t_atom_long>(k))
                              : host::makeSym("Filler[" + std::to_string(k % 997) + "]"));
    return atoms;
}

void BM_ListToSol(benchmark::State &state) {
    quietHost();
    const host::Atoms atoms = longSetSol(static_cast<size_t>(state.range(0)));
    t_solution sol{};
    sol.varsLen = NUM_MODULES;
    sol.vars = static_cast<t_modvar *>(calloc(NUM_MODULES, sizeof(t_modvar)));
    for (auto _ : state) listToSol(&sol, static_cast<long>(atoms.size()), atoms.data());
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    for (int32_t i = 0; i < sol.varsLen; i++) {
        free(sol.vars[i].rythm);
        free(sol.vars[i].dupX0);
        free(sol.vars[i].dupTrans);
    }
    free(sol.vars);
}

void BM_ScanPerName(benchmark::State &state) {
    quietHost();
    const host::Atoms atoms = longSetSol(static_cast<size_t>(state.range(0)));
    const long n = static_cast<long>(atoms.size());
    double compared = 0;
    for (auto _ : state) {
        compared = 0;
        for (int32_t i = 0; i < NUM_MODULES; i++)
            for (int32_t row = 0; row < paramsLen; row++) {
                if (!params[row].inName || params[row].scope != PARAM_MODULE) continue;
                long j = findModParam(n, atoms.data(), params[row].inName, i);
                compared += static_cast<double>(j < 0 ? n : j + 1);
            }
    }
    state.SetComplexityN(state.range(0));
    state.counters["atoms_compared"] = compared;
}

}  // namespace

BENCHMARK(BM_ListToSol)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(BM_ScanPerName)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();
