// The studio rendering a generation: ten candidates of eight bars, each
// played through the studio patch and rendered to WAV on the workers (goal:
// <= 3 s on this machine), from the first generation and from a bred one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>

#include "studio.h"

namespace {

namespace fs = std::filesystem;

studio::Options options(const fs::path &dir) {
    studio::Options o;
    o.pluginDirs = {PLUGIN_DIR};
    o.patchText = studio::builtinPatch();
    o.sessionPath = (dir / "session.json").string();
    o.cacheDir = (dir / "cache").string();
    o.seed = 7;
    o.bars = 8;
    o.workers = static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    return o;
}

void BM_StudioGeneration(benchmark::State &state) {
    for (auto _ : state) {
        fs::path dir = fs::temp_directory_path() / ("studio-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        studio::Studio s(options(dir));
        s.waitRendered();  // the first generation
        if (state.range(0) == 1) {
            state.PauseTiming();
            for (int i = 0; i < 10; ++i) s.rate(0, i, i % 3);
            state.ResumeTiming();
            s.breed(0.2);
            s.waitRendered();  // the bred one
        }
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StudioGeneration)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace
