// The catalogue build runs on every instance creation; findScale runs for
// every scale a solution list brings in. No console is attached here, so the
// lines findScale posts go nowhere.
#include <benchmark/benchmark.h>

#include <memory>

#include "scales.h"

namespace {

void BM_BuildModeshelfForm(benchmark::State &state) {
    auto cat = std::make_unique<t_scalecat>();
    for (auto _ : state) {
        buildScaleArr(cat.get(), SCALEFORM_MODESHELF);
        benchmark::DoNotOptimize(cat->scaleArr[62]);
    }
}
BENCHMARK(BM_BuildModeshelfForm);

void BM_BuildEvolvariumForm(benchmark::State &state) {
    auto cat = std::make_unique<t_scalecat>();
    for (auto _ : state) {
        buildScaleArr(cat.get(), SCALEFORM_EVOLVARIUM);
        benchmark::DoNotOptimize(cat->scaleArr[27]);
    }
}
BENCHMARK(BM_BuildEvolvariumForm);

// The root alone fits nothing: all 28 x 12 tests run.
void BM_FindScaleNoFit(benchmark::State &state) {
    auto cat = std::make_unique<t_scalecat>();
    buildScaleArr(cat.get(), SCALEFORM_EVOLVARIUM);
    int32_t idx = 0, shift = 0;
    for (auto _ : state) {
        findScale(cat.get(), 0x1001, &idx, &shift);
        benchmark::DoNotOptimize(idx);
        benchmark::DoNotOptimize(shift);
    }
}
BENCHMARK(BM_FindScaleNoFit);

}  // namespace
