// The host's own work, output lines discarded: building and running a big
// patch (names and cords are found through maps, so time grows linearly),
// and the clock playing a piece through wait.
#include <benchmark/benchmark.h>

#include <string>

#include "patch.h"

namespace {

// n boxes made, each sent a message by name and joined to the one before,
// then every box freed by name.
void BM_BigPatch(benchmark::State &state) {
    const long n = state.range(0);
    host::Atoms list{host::makeLong(60), host::makeLong(62)};
    for (auto _ : state) {
        host::Patch p;
        p.onLine([](const std::string &) {});
        for (long i = 0; i < n; ++i) {
            std::string name = "s" + std::to_string(i);
            p.create(name, "step");
            if (i > 0) p.connect("s" + std::to_string(i - 1), 1, name, 0);
        }
        for (long i = 0; i < n; ++i) p.send("s" + std::to_string(i), 1, "list", list);
        for (long i = 0; i < n; ++i) p.free("s" + std::to_string(i));
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BigPatch)->Arg(10000)->Arg(30000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Ten minutes at 120 BPM in sixteenths (125 ms) on four voices, each a
// metro -> step -> makenote -> noteout chain, played through a wait per
// sixteenth. Items are clock events: every tick and every note-off.
void BM_TenMinutePiece(benchmark::State &state) {
    constexpr int kVoices = 4;
    constexpr double kSixteenth = 125;
    constexpr long kSteps = 10 * 60 * 1000 / 125;
    long events = 0;
    for (auto _ : state) {
        host::Patch p;
        p.onLine([](const std::string &) {});
        for (int v = 0; v < kVoices; ++v) {
            std::string k = std::to_string(v);
            p.create("m" + k, "metro", {host::makeLong(125)});
            p.create("s" + k, "step");
            p.create("mk" + k, "makenote", {host::makeLong(100), host::makeLong(100)});
            p.create("n" + k, "noteout", {host::makeLong(v + 1)});
            p.connect("m" + k, 0, "s" + k, 0);
            p.connect("s" + k, 0, "mk" + k, 0);
            p.connect("mk" + k, 0, "n" + k, 0);
            host::Atoms melody;
            for (int i = 0; i < 16; ++i) melody.push_back(host::makeLong(48 + 12 * v + (i * 7) % 12));
            p.send("s" + k, 1, "list", melody);
        }
        for (int v = 0; v < kVoices; ++v) p.send("m" + std::to_string(v), 0, "bang", {});
        for (long i = 0; i < kSteps; ++i) p.wait(kSixteenth);
        events += 2L * kVoices * kSteps;
    }
    state.SetItemsProcessed(events);
    state.counters["time_per_event"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TenMinutePiece)->Unit(benchmark::kMillisecond);

}  // namespace
