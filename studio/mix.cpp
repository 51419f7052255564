#include "mix.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace studio {

namespace {

constexpr int kChannels = 16;
// A volume v is 40 log10(v / 127) dB below full (the General MIDI curve, as
// the synthesizer plays it).
double volumeDb(double v) { return 40 * std::log10(v / 127.0); }

}  // namespace

std::vector<runner::ChannelEvent> balanced(const std::vector<runner::ChannelEvent> &events, runner::Synth &synth) {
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
    const std::vector<double> lufs = synth.channelLoudness(events);
    double target = HUGE_VAL;
    for (int c = 0; c < kChannels; ++c) {
        if (!plays[c]) continue;
        if (volume[c] < 0) volume[c] = kDefaultVolume;
        if (std::isfinite(lufs[static_cast<size_t>(c)]) && volume[c] > 0)
            target = std::min(target, lufs[static_cast<size_t>(c)] - volumeDb(volume[c]));
    }
    if (!std::isfinite(target)) return events;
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
    for (int c = 0; c < kChannels; ++c)
        if (gainDb[c] != 0) {
            out.push_back({0, static_cast<uint8_t>(0xB0 | c), 7, scaled(c, volume[c])});
            set[c] = true;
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
    return out;
}

}  // namespace studio
