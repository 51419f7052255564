#include "mix.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <ebur128.h>

namespace studio {

namespace {

constexpr int kChannels = 16;
// A volume v is 40 log10(v / 127) dB below full (the General MIDI curve, as
// the synthesizer plays it).
double volumeDb(double v) { return 40 * std::log10(v / 127.0); }

}  // namespace

std::vector<runner::ChannelEvent> balanced(const std::vector<runner::ChannelEvent> &events, runner::Synth &synth) {
    return balancedAt(events, synth, -16).events;
}

Mix balancedAt(const std::vector<runner::ChannelEvent> &events, runner::Synth &synth, double targetLufs) {
    bool plays[kChannels] = {};
    int volume[kChannels];
    std::fill(std::begin(volume), std::end(volume), -1);
    for (const auto &e : events) {
        const int c = e.status & 0x0F;
        plays[c] = plays[c] || (e.status & 0xF0) == 0x90;
        // the volume the channel's first note is played at
        if ((e.status & 0xF0) == 0xB0 && e.data1 == 7 && (volume[c] < 0 || !plays[c])) volume[c] = e.data2;
    }
    // each channel alone (one pass, every channel to an output of its own);
    // its headroom is what its volume can still rise
    std::vector<std::vector<float>> signals;
    const std::vector<double> lufs = synth.channelLoudness(events, &signals);
    double target = HUGE_VAL;
    for (int c = 0; c < kChannels; ++c) {
        if (!plays[c]) continue;
        if (volume[c] < 0) volume[c] = kDefaultVolume;
        if (std::isfinite(lufs[static_cast<size_t>(c)]) && volume[c] > 0)
            target = std::min(target, lufs[static_cast<size_t>(c)] - volumeDb(volume[c]));
    }
    if (!std::isfinite(target)) return {events, std::nullopt};
    // the gain each channel's volumes take, in dB
    double gainDb[kChannels] = {};
    for (int c = 0; c < kChannels; ++c)
        if (plays[c] && std::isfinite(lufs[static_cast<size_t>(c)]) && volume[c] > 0) gainDb[c] = target - lufs[static_cast<size_t>(c)];
    auto scaled = [&](int c, int v) {
        const double x = std::round(v * std::pow(10.0, gainDb[c] / 40));
        return static_cast<uint8_t>(std::clamp(x, 1.0, 127.0));
    };
    std::vector<runner::ChannelEvent> out;
    out.reserve(events.size() + kChannels);
    bool set[kChannels] = {};
    // the mix as it will sound: each channel at its new volume (as written,
    // a whole controller value)
    std::vector<float> mix;
    for (int c = 0; c < kChannels; ++c) {
        if (gainDb[c] != 0) {
            out.push_back({0, static_cast<uint8_t>(0xB0 | c), 7, scaled(c, volume[c])});
            set[c] = true;
        }
        const auto &x = signals[static_cast<size_t>(c)];
        if (x.empty()) continue;
        const double db = set[c] ? volumeDb(scaled(c, volume[c])) - volumeDb(volume[c]) : 0;
        const auto factor = static_cast<float>(std::pow(10.0, db / 20));
        if (mix.size() < x.size()) mix.resize(x.size(), 0.0f);
        for (size_t i = 0; i < x.size(); ++i) mix[i] += factor * x[i];
    }
    std::optional<double> level;
    if (ebur128_state *meter = ebur128_init(2, runner::kSplitRate, EBUR128_MODE_I)) {
        ebur128_add_frames_float(meter, mix.data(), mix.size() / 2);
        double l = -HUGE_VAL;
        ebur128_loudness_global(meter, &l);
        ebur128_destroy(&meter);
        if (std::isfinite(l)) level = targetLufs - l;
    }
    for (auto e : events) {
        const int c = e.status & 0x0F;
        if (set[c] && (e.status & 0xF0) == 0xB0 && e.data1 == 7) {
            // the first volume is the one written at 0; later ones move by the same gain
            if (e.data2 == volume[c] && e.ms <= 0) continue;
            e.data2 = scaled(c, e.data2);
        }
        out.push_back(e);
    }
    return {out, level};
}

}  // namespace studio
