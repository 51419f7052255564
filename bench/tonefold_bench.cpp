// The scale fitting, which runs on every list that reaches Tonefold: a
// 64-value pattern over the major scale and its triad with four held keys,
// and long patterns up to the longest list Tonefold accepts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "atoms.h"
#include "fold.h"
#include "numeric.h"

namespace {

// Header 0, then the notes of the mask's pitch classes over ten octaves.
host::Atoms scaleList(uint32_t mask) {
    host::Atoms list{host::makeLong(0)};
    for (int o = 0; o < 10; ++o)
        for (int p = 0; p < 12; ++p)
            if (mask & (1u << p)) list.push_back(host::makeLong(o * 12 + p));
    return list;
}

// A pattern that wanders over 0 ... 24, as a logistic orbit scaled to notes does.
host::Atoms pattern(long n) {
    host::Atoms a;
    uint32_t s = 12345;
    for (long i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        a.push_back(host::makeLong((s >> 16) % 25));
    }
    return a;
}

struct Scene {
    host::Atoms pat, keys, mainList, subList;
    std::vector<int32_t> out;
    std::vector<std::vector<int32_t>> ints;  // the lists as the fitting reads them
    t_fitinput in;
    Scene(long n, const host::Atoms &mainScale, int32_t scaleSize, int32_t chromatic)
        : pat(pattern(n)),
          keys{host::makeLong(60), host::makeLong(64), host::makeLong(67), host::makeLong(71)},
          mainList(mainScale),
          subList(scaleList(0x091)),
          out(static_cast<size_t>(n)) {
        for (const host::Atoms *list : {&pat, &keys, &mainList, &subList}) {
            ints.emplace_back();
            for (const t_atom &a : *list) ints.back().push_back(num::clamp_int<int32_t>(atom_getlong(&a)));
        }
        auto span = [](const std::vector<int32_t> &a) { return t_intspan{a.data(), static_cast<int32_t>(a.size())}; };
        in = {span(ints[0]), span(ints[1]), span(ints[2]), span(ints[3]), scaleSize, 2, chromatic};
    }
    void run(benchmark::State &state) {
        for (auto _ : state) {
            tonefold_fit(&in, out.data());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(out.size()));
    }
};

// Major main scale, triad sub scale, seven steps per octave, four keys.
void BM_FitMajorTriad(benchmark::State &state) { Scene(state.range(0), scaleList(0xAB5), 7, 0).run(state); }
BENCHMARK(BM_FitMajorTriad)->Arg(64)->Arg(1000)->Arg(10000)->Arg(32767)->Unit(benchmark::kMicrosecond);

// Chromatic main scale: the keys move along the sub scale.
void BM_FitChromatic(benchmark::State &state) { Scene(state.range(0), scaleList(0xFFF), 12, 1).run(state); }
BENCHMARK(BM_FitChromatic)->Arg(64)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
