// Startup side by side with Pure Data, in the same run: patchrun making the
// seven plug-in objects from an empty patch, and Pure Data in batch mode
// opening a patch with the same seven externals (goal: patchrun <= 1.2x).
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const char *kClasses[] = {"Chaoticon", "Tonefold", "Keyledger", "Modeshelf", "Pitchwarden", "Evolvarium", "Auditioner"};

fs::path scratch() {
    fs::path dir = fs::temp_directory_path() / ("startup-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream script(dir / "seven.patch"), patch(dir / "seven.pd");
    patch << "#N canvas 0 0 400 300 10;\n";
    int y = 10;
    for (const char *c : kClasses) {
        script << "obj " << c << "box " << c << "\n";
        patch << "#X obj 10 " << (y += 30) << " " << c << ";\n";
    }
    return dir;
}

void timeCommand(benchmark::State &state, const std::string &cmd) {
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int rc = std::system(cmd.c_str());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (rc != 0) state.SkipWithError(("failed: " + cmd).c_str());
    }
}

void BM_StartupPatchrun(benchmark::State &state) {
    fs::path dir = scratch();
    timeCommand(state, std::string("'") + PATCHRUN_BIN + "' '" + (dir / "seven.patch").string() + "' >/dev/null 2>&1");
}
BENCHMARK(BM_StartupPatchrun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_StartupPureData(benchmark::State &state) {
    fs::path dir = scratch();
    timeCommand(state, std::string("pd -nogui -noaudio -nomidi -batch -noprefs -path '") + PD_DIR + "' -open '" +
                           (dir / "seven.pd").string() + "' -send 'pd quit' >/dev/null 2>&1");
}
BENCHMARK(BM_StartupPureData)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
