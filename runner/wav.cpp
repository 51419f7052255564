#include "wav.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <ebur128.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#ifndef PATCHRUN_SOUNDFONT
#define PATCHRUN_SOUNDFONT "/usr/share/sounds/sf2/TimGM6mb.sf2"
#endif

namespace runner {

namespace {

constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2;
constexpr int kHeaderBytes = 44;
// The RIFF sizes are 32 bits: the data may fill what they count.
constexpr uint64_t kMaxFrames = (UINT32_MAX - (kHeaderBytes - 8)) / kBytesPerFrame;
constexpr int kBlockFrames = 4096;
constexpr int kPolyphony = 64;

// FluidSynth's console lines are not the patch's: the last error is kept
// for our own message, the rest is dropped. Each thread keeps its own, so
// renders side by side never report each other's errors.
std::string &lastSynthError() {
    thread_local std::string text;
    return text;
}

void keepSynthLog(int level, const char *message, void *) {
    if (level <= FLUID_ERR && message) lastSynthError() = message;
}

// The sound font reader's own library logs through GLib, past FluidSynth's
// log functions: its lines go to the same keeper through GLib's log hook
// (looked up, as GLib comes only with the synthesizer), never by pointing
// the process's standard error elsewhere.
using GLogFunc = void (*)(const char *domain, int level, const char *message, void *data);
void keepGLibLog(const char *, int level, const char *message, void *) {
    constexpr int kGLibCritical = 1 << 3, kGLibError = 1 << 2;
    if ((level & (kGLibCritical | kGLibError)) && message && lastSynthError().empty()) lastSynthError() = message;
}

void quietSynthLog() {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, keepSynthLog, nullptr);
    static std::once_flag glib;
    std::call_once(glib, [] {
        using SetHandler = GLogFunc (*)(GLogFunc, void *);
        if (auto set = reinterpret_cast<SetHandler>(::dlsym(RTLD_DEFAULT, "g_log_set_default_handler"))) set(keepGLibLog, nullptr);
    });
}

uint64_t msToFrames(double ms) { return static_cast<uint64_t>(std::llround(std::max(0.0, ms) * WavRenderer::kRate / 1000)); }

// A float sample to 16 bits, saturating (NaN is silence).
int16_t toPcm(float x) {
    if (!(x == x)) return 0;
    double v = std::nearbyint(static_cast<double>(x) * 32768.0);
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

void putLe(std::array<uint8_t, kHeaderBytes> &h, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

std::array<uint8_t, kHeaderBytes> wavHeader(uint64_t frames) {
    std::array<uint8_t, kHeaderBytes> h{};
    auto data = static_cast<uint32_t>(frames * kBytesPerFrame);
    std::memcpy(&h[0], "RIFF", 4);
    putLe(h, 4, data + kHeaderBytes - 8, 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    putLe(h, 16, 16, 4);  // the format chunk's size
    putLe(h, 20, 1, 2);   // PCM
    putLe(h, 22, kChannels, 2);
    putLe(h, 24, WavRenderer::kRate, 4);
    putLe(h, 28, WavRenderer::kRate * kBytesPerFrame, 4);
    putLe(h, 32, kBytesPerFrame, 2);
    putLe(h, 34, 16, 2);
    std::memcpy(&h[36], "data", 4);
    putLe(h, 40, data, 4);
    return h;
}


// Plays `events` into a synthesizer: `renderFrames(count)` renders the
// frames up to each event's time (true when all were silent), then the
// release, until the voices have ended and the output is silent.
template <typename Render>
void drive(fluid_synth_t *synth, const std::vector<ChannelEvent> &events, const uint64_t &frames, Render &renderFrames,
           int rate = WavRenderer::kRate) {
    auto framesAt = [rate](double ms) { return static_cast<uint64_t>(std::llround(std::max(0.0, ms) * rate / 1000)); };
    for (const auto &e : events) {
        uint64_t at = framesAt(e.ms);
        if (at > frames) renderFrames(at - frames);
        int channel = e.status & 0x0F;
        switch (e.status & 0xF0) {
        case 0x90:
            fluid_synth_noteon(synth, channel, e.data1, e.data2);
            break;
        case 0x80:
            fluid_synth_noteoff(synth, channel, e.data1);
            break;
        case 0xC0:
            fluid_synth_program_change(synth, channel, e.data1);
            break;
        case 0xB0:
            fluid_synth_cc(synth, channel, e.data1, e.data2);
            break;
        default:
            break;
        }
    }
    if (events.empty()) return;
    const uint64_t release = framesAt(WavRenderer::kMaxReleaseMs);
    const uint64_t silence = static_cast<uint64_t>(rate / 100);  // judged 10 ms at a time
    for (uint64_t rung = 0; rung < release; rung += silence) {
        bool silent = renderFrames(std::min<uint64_t>(silence, release - rung));
        if (silent && fluid_synth_get_active_voice_count(synth) == 0) break;
    }
}

// A look-ahead peak limiter for renders brought to a loudness: a quiet
// piece raised to the level keeps its loudest moments under the ceiling
// instead of clipping. The gain for a frame is the smallest any frame in the
// 5 ms after it needs, so it is down before the peak arrives, and it recovers
// over about 80 ms. Frames leave in order, `kLook` frames after they came.
class Limiter {
public:
    static constexpr size_t kLook = 220;  // 5 ms
    explicit Limiter(float ceiling) : ceiling_(ceiling) {}

    // Takes one stereo frame; gives back the frame kLook before it, limited,
    // once there is one.
    bool push(float left, float right, float *outLeft, float *outRight) {
        const float peak = std::max(std::fabs(left), std::fabs(right));
        const float need = peak > ceiling_ ? ceiling_ / peak : 1.0f;
        frames_.push_back({left, right});
        // the smallest gain needed over the window, kept as a rising run
        while (!needs_.empty() && needs_.back().second >= need) needs_.pop_back();
        needs_.push_back({count_++, need});
        if (frames_.size() <= kLook) return false;
        pop(outLeft, outRight);
        return true;
    }
    // The frames still held, at the end.
    bool flush(float *outLeft, float *outRight) {
        if (frames_.empty()) return false;
        pop(outLeft, outRight);
        return true;
    }

private:
    void pop(float *outLeft, float *outRight) {
        const uint64_t index = count_ - frames_.size();
        while (!needs_.empty() && needs_.front().first < index) needs_.pop_front();
        const float target = needs_.empty() ? 1.0f : needs_.front().second;
        gain_ = std::min(target, gain_ + (1.0f - gain_) * kRelease);
        *outLeft = frames_.front()[0] * gain_;
        *outRight = frames_.front()[1] * gain_;
        frames_.pop_front();
    }

    static constexpr float kRelease = 1.0f / (0.08f * WavRenderer::kRate);
    float ceiling_;
    float gain_ = 1;
    uint64_t count_ = 0;
    std::deque<std::array<float, 2>> frames_;
    std::deque<std::pair<uint64_t, float>> needs_;
};

}  // namespace

std::string defaultSoundfont() {
    std::vector<std::string> candidates{PATCHRUN_SOUNDFONT, "/usr/share/sounds/sf2/TimGM6mb.sf2",
                                        "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/soundfonts/default.sf2"};
    // and the one this FluidSynth was built to use
    quietSynthLog();
    if (fluid_settings_t *settings = new_fluid_settings()) {
        char *path = nullptr;
        if (fluid_settings_getstr_default(settings, "synth.default-soundfont", &path) == FLUID_OK && path)
            candidates.emplace_back(path);
        delete_fluid_settings(settings);
    }
    for (const auto &c : candidates) {
        std::error_code ec;
        if (!c.empty() && std::filesystem::is_regular_file(c, ec)) return c;
    }
    return "";
}

namespace {

// Making a synthesizer and freeing one go through FluidSynth's sample cache,
// which the synthesizers of every thread share: one at a time, under a lock
// the thread checker sees (FluidSynth's own is out of its sight). Callers on
// several threads need no lock of their own.
std::mutex &soundfontLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

struct WavRenderer::Synth {
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    uint64_t frames = 0;  // rendered since it was made
    std::string soundfont;
    // a second synthesizer, made when first asked, that plays each MIDI
    // channel to an output of its own: every instrument measured alone in
    // one pass
    fluid_settings_t *splitSettings = nullptr;
    fluid_synth_t *split = nullptr;
    ~Synth() {
        std::lock_guard lock(soundfontLock());
        if (split) delete_fluid_synth(split);
        if (splitSettings) delete_fluid_settings(splitSettings);
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

WavRenderer::WavRenderer(const std::string &soundfont) : synth_(std::make_unique<Synth>()) {
    // the log functions are FluidSynth's globals too: set under the same lock
    std::lock_guard lock(soundfontLock());
    quietSynthLog();
    std::string path = soundfont.empty() ? defaultSoundfont() : soundfont;
    if (path.empty())
        throw WavError("no default soundfont found (install timgm6mb-soundfont, or name one with --soundfont FILE)");
    // a FIFO or a device would block or never end: only a regular file is read
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw WavError("cannot load soundfont " + path + ": not a regular file");
    // the system's reason for a file that cannot be opened
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw WavError("cannot load soundfont " + path + ": " + std::strerror(errno));
    ::close(fd);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw WavError("cannot load soundfont " + path + ": " + std::strerror(EISDIR));
    // other kinds of file would go to loaders that talk on the console
    if (!fluid_is_soundfont(path.c_str())) throw WavError("cannot load soundfont " + path + ": not a SoundFont file");

    synth_->settings = new_fluid_settings();
    if (!synth_->settings) throw WavError("cannot start the synthesizer");
    fluid_settings_setnum(synth_->settings, "synth.sample-rate", kRate);
    fluid_settings_setint(synth_->settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(synth_->settings, "synth.cpu-cores", 1);
    fluid_settings_setint(synth_->settings, "synth.lock-memory", 0);
    // 64 voices, as the larger General MIDI modules had: the oldest release
    // tails make way first, and rendering stays well ahead of real time
    fluid_settings_setint(synth_->settings, "synth.polyphony", kPolyphony);
    synth_->synth = new_fluid_synth(synth_->settings);
    if (!synth_->synth) throw WavError("cannot start the synthesizer");
    // linear interpolation: a fraction of the cost of the default, and the
    // difference is hard to hear in a General MIDI preview
    fluid_synth_set_interp_method(synth_->synth, -1, FLUID_INTERP_LINEAR);
    lastSynthError().clear();
    const int loaded = fluid_synth_sfload(synth_->synth, path.c_str(), 1);
    if (loaded == FLUID_FAILED) {
        std::string why = lastSynthError().empty() ? "not a usable SoundFont file" : lastSynthError();
        throw WavError("cannot load soundfont " + path + ": " + why);
    }
    synth_->soundfont = path;
}

// The whole length is known to fit before a sample is made.
static void checkLength(const std::vector<ChannelEvent> &events) {
    double previous = 0;
    for (const auto &e : events) {
        if (e.ms - previous > WavRenderer::kMaxGapMs)
            throw WavError("a silence of more than an hour (from " + host::formatTime(previous) + " ms to " + host::formatTime(e.ms) +
                           " ms) is too long to render");
        previous = std::max(previous, e.ms);
    }
    if (msToFrames(previous) + msToFrames(WavRenderer::kMaxReleaseMs) > kMaxFrames)
        throw WavError("the sound lasts " + host::formatTime(previous) + " ms, longer than a WAV file holds");
}

// A loudness meter (EBU R128 integrated loudness; the peaks are the
// limiter's).
struct WavRenderer::Meter {
    ebur128_state *state = ebur128_init(kChannels, WavRenderer::kRate, EBUR128_MODE_I);
    Meter() = default;
    Meter(const Meter &) = delete;
    Meter &operator=(const Meter &) = delete;
    ~Meter() {
        if (state) ebur128_destroy(&state);
    }
};

std::vector<double> WavRenderer::channelLoudness(const std::vector<ChannelEvent> &events,
                                                 std::vector<std::vector<float>> *signals) {
    checkLength(events);
    constexpr int kMidiChannels = 16;
    if (!synth_->split) {
        std::lock_guard lock(soundfontLock());
        fluid_settings_t *settings = new_fluid_settings();
        if (!settings) throw WavError("cannot start the synthesizer");
        synth_->splitSettings = settings;
        // half the rate: loudness lives well below 11 kHz, and the pass
        // costs half
        fluid_settings_setnum(settings, "synth.sample-rate", kSplitRate);
        fluid_settings_setint(settings, "synth.threadsafe-api", 0);
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        fluid_settings_setint(settings, "synth.lock-memory", 0);
        // each channel as it sounds alone: no channel takes another's voices
        fluid_settings_setint(settings, "synth.polyphony", kPolyphony * kMidiChannels);
        fluid_settings_setint(settings, "synth.audio-channels", kMidiChannels);
        fluid_settings_setint(settings, "synth.audio-groups", kMidiChannels);
        // and its reverb and chorus to units of its own (some instruments
        // sound mostly through them)
        fluid_settings_setint(settings, "synth.effects-groups", kMidiChannels);
        synth_->split = new_fluid_synth(settings);
        if (!synth_->split) throw WavError("cannot start the synthesizer");
        fluid_synth_set_interp_method(synth_->split, -1, FLUID_INTERP_LINEAR);
        if (fluid_synth_sfload(synth_->split, synth_->soundfont.c_str(), 1) == FLUID_FAILED)
            throw WavError("cannot load soundfont " + synth_->soundfont);
    }
    fluid_synth_t *synth = synth_->split;
    fluid_synth_system_reset(synth);
    bool plays[kMidiChannels] = {};
    for (const auto &e : events) plays[e.status & 0x0F] = plays[e.status & 0x0F] || (e.status & 0xF0) == 0x90;
    // the effects units of silent channels would run all the same, a third
    // of the pass: only those of channels that play are on
    for (int c = 0; c < kMidiChannels; ++c) {
        fluid_synth_reverb_on(synth, c, plays[c]);
        fluid_synth_chorus_on(synth, c, plays[c]);
    }
    std::vector<ebur128_state *> meters(kMidiChannels, nullptr);
    struct Free {
        std::vector<ebur128_state *> &m;
        ~Free() {
            for (auto *&st : m)
                if (st) ebur128_destroy(&st);
        }
    } freeMeters{meters};
    for (int c = 0; c < kMidiChannels; ++c)
        if (plays[c]) meters[static_cast<size_t>(c)] = ebur128_init(kChannels, kSplitRate, EBUR128_MODE_I);
    if (signals) signals->assign(kMidiChannels, {});
    // per channel c: dry left and right at 2c, 2c + 1; its effects unit's
    // reverb left, right and chorus left, right at 4c ... 4c + 3
    std::vector<std::vector<float>> out(2 * kMidiChannels, std::vector<float>(kBlockFrames));
    std::vector<std::vector<float>> fx(4 * kMidiChannels, std::vector<float>(kBlockFrames));
    std::vector<float *> outs(out.size()), fxs(fx.size());
    for (size_t i = 0; i < out.size(); ++i) outs[i] = out[i].data();
    for (size_t i = 0; i < fx.size(); ++i) fxs[i] = fx[i].data();
    std::vector<float> pair(2 * static_cast<size_t>(kBlockFrames));
    uint64_t frames = 0;
    auto renderFrames = [&](uint64_t count) {
        bool silent = true;
        while (count > 0) {
            const int n = static_cast<int>(std::min<uint64_t>(count, kBlockFrames));
            for (auto &b : out) std::fill(b.begin(), b.begin() + n, 0.0f);
            for (auto &b : fx) std::fill(b.begin(), b.begin() + n, 0.0f);
            fluid_synth_process(synth, n, static_cast<int>(fxs.size()), fxs.data(), static_cast<int>(outs.size()), outs.data());
            for (int c = 0; c < kMidiChannels; ++c) {
                if (!plays[c]) continue;
                const auto k = static_cast<size_t>(c);
                for (int f = 0; f < n; ++f) {
                    const auto i = static_cast<size_t>(f);
                    pair[2 * i] = out[2 * k][i] + fx[4 * k][i] + fx[4 * k + 2][i];
                    pair[2 * i + 1] = out[2 * k + 1][i] + fx[4 * k + 1][i] + fx[4 * k + 3][i];
                    silent = silent && toPcm(pair[2 * static_cast<size_t>(f)]) == 0 && toPcm(pair[2 * static_cast<size_t>(f) + 1]) == 0;
                }
                if (meters[k]) ebur128_add_frames_float(meters[k], pair.data(), static_cast<size_t>(n));
                if (signals) (*signals)[k].insert((*signals)[k].end(), pair.begin(), pair.begin() + 2 * n);
            }
            frames += static_cast<uint64_t>(n);
            count -= static_cast<uint64_t>(n);
        }
        return silent;
    };
    drive(synth, events, frames, renderFrames, kSplitRate);
    std::vector<double> lufs(kMidiChannels, -HUGE_VAL);
    for (int c = 0; c < kMidiChannels; ++c)
        if (meters[static_cast<size_t>(c)]) ebur128_loudness_global(meters[static_cast<size_t>(c)], &lufs[static_cast<size_t>(c)]);
    return lufs;
}

WavRenderer::~WavRenderer() = default;



void WavRenderer::render(const std::vector<ChannelEvent> &events, OutputFile &out) {
    checkLength(events);
    float gain = 1;
    if (gainDb_) {
        gain = static_cast<float>(std::pow(10.0, std::min(*gainDb_, 60.0) / 20));
    } else if (loudness_) {
        // measured in a first pass (the synthesizer plays the same again),
        // so the file is written once, already at its level
        Meter meter;
        if (!meter.state) throw WavError("cannot start the loudness meter");
        play(events, 1, nullptr, &meter);
        double lufs = -HUGE_VAL;
        ebur128_loudness_global(meter.state, &lufs);
        // silence stays silence; near-silence is not raised past 60 dB
        if (std::isfinite(lufs)) gain = static_cast<float>(std::pow(10.0, std::min(*loudness_ - lufs, 60.0) / 20));
    }
    play(events, gain, &out, nullptr);
}

double WavRenderer::loudness(const std::vector<ChannelEvent> &events) {
    checkLength(events);
    Meter meter;
    if (!meter.state) throw WavError("cannot start the loudness meter");
    play(events, 1, nullptr, &meter);
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(meter.state, &lufs);
    return lufs;
}

void WavRenderer::play(const std::vector<ChannelEvent> &events, float gain, OutputFile *out, Meter *meter) {
    fluid_synth_t *synth = synth_->synth;
    std::vector<float> samples(static_cast<size_t>(kBlockFrames) * kChannels);
    // the synthesizer plays in blocks and starts events at a block's start:
    // a render begins on a block boundary, so the same events sound the same
    // however many renders came before (a level measured in a first pass
    // holds for the second)
    const auto block = static_cast<uint64_t>(std::max(1, fluid_synth_get_internal_bufsize(synth)));
    if (const uint64_t into = synth_->frames % block) {
        const int rest = static_cast<int>(std::min<uint64_t>(block - into, kBlockFrames));
        fluid_synth_write_float(synth, rest, samples.data(), 0, kChannels, samples.data(), 1, kChannels);
        synth_->frames += static_cast<uint64_t>(rest);
    }
    // a renderer used again starts as a new one: programs, controllers, voices
    fluid_synth_system_reset(synth);
    std::vector<int16_t> pcm(samples.size() + Limiter::kLook * kChannels);
    uint64_t frames = 0;
    if (out) out->write(wavHeader(0).data(), kHeaderBytes);
    // a render raised to a loudness is limited; one as played is not touched
    std::optional<Limiter> limiter;
    if (gain != 1) limiter.emplace(static_cast<float>(std::pow(10.0, kMaxSamplePeakDb / 20)));
    // WAV samples are little-endian, as this machine's
    static_assert(std::endian::native == std::endian::little);
    // renders `count` frames; true when every one of them is silent
    auto renderFrames = [&](uint64_t count) {
        bool silent = true;
        while (count > 0) {
            int n = static_cast<int>(std::min<uint64_t>(count, kBlockFrames));
            fluid_synth_write_float(synth, n, samples.data(), 0, kChannels, samples.data(), 1, kChannels);
            synth_->frames += static_cast<uint64_t>(n);
            if (meter) ebur128_add_frames_float(meter->state, samples.data(), static_cast<size_t>(n));
            size_t ready = 0;  // samples in pcm
            for (size_t f = 0; f < static_cast<size_t>(n); ++f) {
                const float l = samples[2 * f], r = samples[2 * f + 1];
                silent = silent && toPcm(l) == 0 && toPcm(r) == 0;
                float ol = l * gain, or_ = r * gain;
                if (limiter && !limiter->push(ol, or_, &ol, &or_)) continue;
                pcm[ready++] = toPcm(ol);
                pcm[ready++] = toPcm(or_);
            }
            if (out) out->write(pcm.data(), ready * sizeof(int16_t));
            frames += static_cast<uint64_t>(n);
            count -= static_cast<uint64_t>(n);
        }
        return silent;
    };

    drive(synth, events, frames, renderFrames);
    // the frames the limiter still holds
    size_t ready = 0;
    for (float l = 0, r = 0; limiter && limiter->flush(&l, &r);) {
        pcm[ready++] = toPcm(l);
        pcm[ready++] = toPcm(r);
        if (ready == pcm.size()) {
            if (out) out->write(pcm.data(), ready * sizeof(int16_t));
            ready = 0;
        }
    }
    if (out && ready > 0) out->write(pcm.data(), ready * sizeof(int16_t));
    if (out) out->writeAt(0, wavHeader(frames).data(), kHeaderBytes);
}


}  // namespace runner

// The module's one entry point, found by name when patchrun loads it.
extern "C" __attribute__((visibility("default"))) runner::Synth *patchrun_make_synth(const std::string *soundfont) {
    return new runner::WavRenderer(soundfont ? *soundfont : std::string());
}
