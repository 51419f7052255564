// --wav rendering speed as a multiple of real time: a 10-minute piece at
// 120 BPM in sixteenths on four noteouts (three instruments and the drum
// kit), rendered through the default soundfont to a file.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "midi.h"
#include "output.h"
#include "wav.h"

namespace {

constexpr double kPieceMs = 10 * 60 * 1000;
constexpr double kSixteenthMs = 125;  // 120 BPM

std::vector<host::MidiEvent> piece() {
    using Kind = host::MidiEvent::Kind;
    const int channels[] = {1, 2, 3, 10};
    const int programs[] = {0, 33, 48, 0};
    const int scale[] = {0, 2, 4, 5, 7, 9, 11, 12};
    std::vector<host::MidiEvent> events;
    for (int v = 0; v < 4; ++v) events.push_back({0, Kind::Program, channels[v], programs[v], 0});
    for (long step = 0; step * kSixteenthMs < kPieceMs; ++step) {
        double at = static_cast<double>(step) * kSixteenthMs;
        for (int v = 0; v < 4; ++v) {
            int pitch = v == 3 ? (step % 4 == 0 ? 36 : 42) : 48 + 12 * (v % 2) + scale[(step * (v + 1)) % 8];
            events.push_back({at, Kind::Note, channels[v], pitch, 90});
            events.push_back({at + 100, Kind::Note, channels[v], pitch, 0});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.time < b.time; });
    return events;
}

void BM_WavTenMinutePiece(benchmark::State &state) {
    auto events = runner::playedEvents(piece(), kPieceMs);
    auto synth = runner::loadSynth("");
    auto file = std::filesystem::temp_directory_path() / "wav_bench.wav";
    for (auto _ : state) {
        runner::OutputFile out(file.string(), "WAV file");
        synth->render(events, out);
        out.commit();
    }
    std::filesystem::remove(file);
    // seconds of sound per second of rendering: the multiple of real time
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPieceMs / 1000, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}
BENCHMARK(BM_WavTenMinutePiece)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
