// The Ensemble in a patch with an Evolvarium and an Auditioner: one tick
// with twelve enabled modules (goal <= 20 us), and loading a whole solution,
// twelve modules recomputed (goal <= 5 ms at worst over 20 generated
// solutions; the time includes the Auditioner's ~390 messages).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "patch.h"

namespace {

// A patch whose solution 0 has every module enabled, loaded into the band.
struct Band {
    host::Patch p{{PLUGIN_DIR}};
    explicit Band(int seed) {
        host::Patch::setTicks(static_cast<uint32_t>(seed));
        p.onLine([](const std::string &) {});
        p.create("e", "Evolvarium");
        p.create("ear", "Auditioner");
        p.create("band", "Ensemble");
        p.connect("ear", 1, "e", 0);
        p.connect("e", 0, "ear", 0);
        p.connect("ear", 0, "band", 0);
        p.send("e", 0, "Generate");
        p.send("ear", 0, "load 0");
        for (int m = 0; m < 12; ++m) p.send("ear", 0, ("set PlayModule::EnableModule[" + std::to_string(m) + "] 1").c_str());
        p.send("ear", 0, "rate 0");
        p.send("e", 0, "Generate current 0");
    }
};

void BM_EnsembleTick(benchmark::State &state) {
    Band b(static_cast<int>(state.range(0)));
    b.p.send("ear", 0, "load 1");
    for (auto _ : state) b.p.send("band", 1, "bang");
}
BENCHMARK(BM_EnsembleTick)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// Each iteration loads the 10 solutions of two generations; the counter is
// the slowest load.
void BM_EnsembleLoadWorst(benchmark::State &state) {
    Band a(11), b(12);
    double worst = 0;
    for (auto _ : state) {
        for (Band *band : {&a, &b})
            for (int i = 0; i < 10; ++i) {
                auto t0 = std::chrono::steady_clock::now();
                band->p.send("ear", 0, ("load " + std::to_string(i)).c_str());
                worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_EnsembleLoadWorst)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
