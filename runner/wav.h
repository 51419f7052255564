// --wav: the played events through a General MIDI software synthesizer
// (FluidSynth), written as a WAV file: 44,100 Hz, 16-bit, stereo.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi.h"
#include "output.h"

namespace runner {

// The soundfont cannot be found or loaded, or the events cannot be rendered.
class WavError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The distribution's small General MIDI soundfont, the first of the known
// places that holds one; empty when none does.
std::string defaultSoundfont();

// What plays events into a WAV file; patchrun loads the one FluidSynth
// module (libpatchrun_wav.so) only when --wav asks for it, so a run without
// sound never loads the synthesizer and its libraries.
class Synth {
public:
    virtual ~Synth() = default;
    virtual void render(const std::vector<ChannelEvent> &events, OutputFile &out) = 0;
    // Renders brought to this integrated loudness (LUFS, EBU R128), true peak
    // at most -1 dBFS; nothing: as played.
    virtual void setLoudness(std::optional<double> lufs) = 0;
    // The integrated loudness (LUFS) the events would have, rendered as
    // played; -inf for silence. Writes nothing.
    virtual double loudness(const std::vector<ChannelEvent> &events) = 0;
    // The same for each MIDI channel alone (16 values), in one pass; with
    // `signals`, each channel's sound too (interleaved stereo at kSplitRate,
    // empty for a channel without notes), for a caller that mixes them.
    virtual std::vector<double> channelLoudness(const std::vector<ChannelEvent> &events,
                                                std::vector<std::vector<float>> *signals = nullptr) = 0;
    // The next renders raised by this many dB (limited as a loudness is);
    // nothing: as setLoudness says.
    virtual void setGain(std::optional<double> db) = 0;
};

// The rate channelLoudness measures (and gives each channel's sound) at: a
// quarter of the file's. An instrument's loudness lies below its 5.5 kHz
// (measured: each channel's and each mix's level within 0.2 dB of the
// same at half rate), and the pass costs half as much.
inline constexpr int kSplitRate = 11025;

// The loudnesses --loudness takes (LUFS).
inline constexpr double kMinLoudness = -70, kMaxLoudness = -1;

// Loads the synthesizer module beside the running program (../lib) and makes
// a synthesizer with the soundfont (empty: the default). Throws WavError.
std::unique_ptr<Synth> loadSynth(const std::string &soundfont);

class WavRenderer : public Synth {
public:
    static constexpr int kRate = 44100;
    // The longest silence rendered between two events (or before the first):
    // longer ones are an error rather than gigabytes of zeros.
    static constexpr double kMaxGapMs = 3600.0 * 1000;
    // After the last event the sound rings until it is silent, at most this long.
    static constexpr double kMaxReleaseMs = 2000;

    // Loads the soundfont (empty: the default one) at once, so a missing one
    // fails before the run. Throws WavError.
    explicit WavRenderer(const std::string &soundfont);
    ~WavRenderer() override;
    WavRenderer(const WavRenderer &) = delete;
    WavRenderer &operator=(const WavRenderer &) = delete;

    // Plays `events` from time 0 to the last one plus the release, each at
    // its own sample. Throws WavError for silence gaps too long to render,
    // OutputError when the file cannot be written.
    void render(const std::vector<ChannelEvent> &events, OutputFile &out) override;
    void setLoudness(std::optional<double> lufs) override { loudness_ = lufs; }
    double loudness(const std::vector<ChannelEvent> &events) override;
    std::vector<double> channelLoudness(const std::vector<ChannelEvent> &events,
                                        std::vector<std::vector<float>> *signals = nullptr) override;
    void setGain(std::optional<double> db) override { gainDb_ = db; }

    // The highest sample peak a render brought to a loudness reaches (its
    // limiter's ceiling): below -1 dBFS with room for the peaks between
    // samples.
    static constexpr double kMaxSamplePeakDb = -2.0;

private:
    struct Synth;
    struct Meter;
    // Plays the events once: each sample times `gain`, into `out` and/or `meter`.
    void play(const std::vector<ChannelEvent> &events, float gain, OutputFile *out, Meter *meter);

    std::unique_ptr<Synth> synth_;
    std::optional<double> loudness_;
    std::optional<double> gainDb_;
};

}  // namespace runner
