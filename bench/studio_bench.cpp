// The studio's figures: a generation rendered, Breed until the first and
// until every candidate can be played, a restart until the newest
// generation can be played, and the two halves of one candidate's render
// (the patch playing it, the synthesizer sounding it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine.h"
#include "mix.h"
#include "output.h"
#include "studio.h"
#include "wav.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path freshDir(const char *name) {
    fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

studio::Options options(const fs::path &dir, int bars = 8) {
    studio::Options o;
    o.pluginDirs = {PLUGIN_DIR};
    o.patchText = studio::builtinPatch();
    o.sessionPath = (dir / "session.json").string();
    o.cacheDir = (dir / "cache").string();
    o.keptDir = (dir / "kept").string();  // as the studio keeps them beside the session
    o.seed = 7;
    o.bars = bars;
    o.workers = studio::defaultWorkers();  // as the studio does
    return o;
}

// Candidates of the newest generation the page can play.
int ready(studio::Studio &s) {
    const auto st = s.state();
    int n = 0;
    for (const auto &c : st["generations"].back()["candidates"]) n += c["ready"].get<bool>();
    return n;
}

void BM_StudioGeneration(benchmark::State &state) {
    for (auto _ : state) {
        const fs::path dir = freshDir("studio-bench");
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

// A first generation of 4 bars on one worker and on one a core (up to
// ten): what the cores bring, side by side.
void BM_GenerationOnWorkers(benchmark::State &state) {
    for (auto _ : state) {
        const fs::path dir = freshDir("studio-bench-workers");
        studio::Options o = options(dir, 4);
        if (state.range(0) == 1) o.workers = 1;
        {
            studio::Studio s(o);
            s.waitRendered();
        }
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GenerationOnWorkers)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Breed, at the studio's default length (4 bars): the time until the first
// candidate of the new generation is ready ("first" counter) and until all
// ten are (the benchmark's time). Argument 1: the taste model chooses the
// children from six breedings, each of the 60 heard through the patch.
void BM_BreedUntilPlayable(benchmark::State &state) {
    double first = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = freshDir("studio-bench-breed");
        auto s = std::make_unique<studio::Studio>(options(dir, 4));
        s->waitRendered();
        for (int i = 0; i < 10; ++i) s->rate(0, i, 1 + i % 5);
        state.ResumeTiming();
        const auto start = Clock::now();
        s->breed(0.05, false, state.range(0) == 1);
        bool seenFirst = false;
        while (s->state()["generations"].size() < 2 || ready(*s) < 10) {
            if (!seenFirst && s->state()["generations"].size() == 2 && ready(*s) > 0) {
                first += std::chrono::duration<double>(Clock::now() - start).count();
                seenFirst = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!seenFirst) first += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        s.reset();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    state.counters["first"] = benchmark::Counter(first, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BreedUntilPlayable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A session of five generations started again: the time until every
// candidate of the newest generation is ready.
void BM_RestartUntilNewestPlayable(benchmark::State &state) {
    const fs::path dir = freshDir("studio-bench-restart");
    {
        studio::Studio s(options(dir, 4));
        for (int g = 0; g < 4; ++g) {
            s.waitRendered();
            for (int i = 0; i < 10; ++i) s.rate(g, i, 1 + (i + g) % 5);
            s.breed(0.05);
        }
        s.waitRendered();
    }
    for (auto _ : state) {
        studio::Studio s(options(dir, 4));
        while (ready(s) < 10) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.PauseTiming();
        s.waitRendered();  // the older generations, outside the figure
        state.ResumeTiming();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_RestartUntilNewestPlayable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The first candidate of seed 7's first generation, as its solution list.
std::string firstSolution(const char *name) {
    const fs::path dir = freshDir(name);
    studio::Options o = options(dir, 4);
    o.sound = false;
    std::string solution;
    {
        studio::Studio s(o);
        s.waitRendered();
        solution = *s.file(0, 0, "sol");
    }
    fs::remove_all(dir);
    return solution;
}

// One candidate of four bars: the patch playing it (notes and MIDI) ...
void BM_CandidateThroughThePatch(benchmark::State &state) {
    const std::string solution = firstSolution("studio-bench-one");
    for (auto _ : state) benchmark::DoNotOptimize(studio::render({PLUGIN_DIR}, studio::builtinPatch(), solution, 4));
}
BENCHMARK(BM_CandidateThroughThePatch)->Unit(benchmark::kMillisecond);

// ... and the synthesizer sounding it: balanced, at its level, to WAV.
void BM_CandidateSound(benchmark::State &state) {
    const fs::path dir = freshDir("studio-bench-sound");
    const std::string solution = firstSolution("studio-bench-sound-sol");
    const studio::Rendering r = studio::render({PLUGIN_DIR}, studio::builtinPatch(), solution, 4);
    auto synth = runner::loadSynth("");
    for (auto _ : state) {
        studio::Mix mix = studio::balancedAt(r.events, *synth, -16);
        synth->setGain(mix.gainDb);
        runner::OutputFile out((dir / "c.wav").string(), "WAV file");
        synth->render(mix.events, out);
        out.commit();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_CandidateSound)->Unit(benchmark::kMillisecond)->UseRealTime();

// ... of which the balance: each channel alone, measured, mixed, measured.
void BM_CandidateBalance(benchmark::State &state) {
    const fs::path dir = freshDir("studio-bench-bal");
    const std::string solution = firstSolution("studio-bench-bal-sol");
    const studio::Rendering r = studio::render({PLUGIN_DIR}, studio::builtinPatch(), solution, 4);
    auto synth = runner::loadSynth("");
    for (auto _ : state) benchmark::DoNotOptimize(studio::balancedAt(r.events, *synth, -16));
    fs::remove_all(dir);
}
BENCHMARK(BM_CandidateBalance)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
