#include "wav.h"

#include <dlfcn.h>
#include <fcntl.h>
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
constexpr int kSilenceFrames = WavRenderer::kRate / 100;  // silence is judged 10 ms at a time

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

struct WavRenderer::Synth {
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    ~Synth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

WavRenderer::WavRenderer(const std::string &soundfont) : synth_(std::make_unique<Synth>()) {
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
}

WavRenderer::~WavRenderer() = default;

void WavRenderer::render(const std::vector<ChannelEvent> &events, OutputFile &out) {
    // the whole length is known to fit before a sample is made
    double previous = 0;
    for (const auto &e : events) {
        if (e.ms - previous > kMaxGapMs)
            throw WavError("a silence of more than an hour (from " + host::formatTime(previous) + " ms to " + host::formatTime(e.ms) +
                           " ms) is too long to render");
        previous = std::max(previous, e.ms);
    }
    if (msToFrames(previous) + msToFrames(kMaxReleaseMs) > kMaxFrames)
        throw WavError("the sound lasts " + host::formatTime(previous) + " ms, longer than a WAV file holds");

    fluid_synth_t *synth = synth_->synth;
    // a renderer used again starts as a new one: programs, controllers, voices
    fluid_synth_system_reset(synth);
    std::vector<float> samples(static_cast<size_t>(kBlockFrames) * kChannels);
    std::vector<int16_t> pcm(samples.size());
    uint64_t frames = 0;
    out.write(wavHeader(0).data(), kHeaderBytes);
    // renders `count` frames; true when every one of them is silent
    auto renderFrames = [&](uint64_t count) {
        bool silent = true;
        while (count > 0) {
            int n = static_cast<int>(std::min<uint64_t>(count, kBlockFrames));
            fluid_synth_write_float(synth, n, samples.data(), 0, kChannels, samples.data(), 1, kChannels);
            for (size_t i = 0; i < static_cast<size_t>(n) * kChannels; ++i) {
                pcm[i] = toPcm(samples[i]);
                silent = silent && pcm[i] == 0;
            }
            // WAV samples are little-endian, as this machine's
            static_assert(std::endian::native == std::endian::little);
            out.write(pcm.data(), static_cast<size_t>(n) * kBytesPerFrame);
            frames += static_cast<uint64_t>(n);
            count -= static_cast<uint64_t>(n);
        }
        return silent;
    };

    for (const auto &e : events) {
        uint64_t at = msToFrames(e.ms);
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
    // the release: until the voices have ended and the output is silent
    if (!events.empty()) {
        uint64_t release = msToFrames(kMaxReleaseMs);
        for (uint64_t rung = 0; rung < release; rung += kSilenceFrames) {
            bool silent = renderFrames(std::min<uint64_t>(kSilenceFrames, release - rung));
            if (silent && fluid_synth_get_active_voice_count(synth) == 0) break;
        }
    }
    out.writeAt(0, wavHeader(frames).data(), kHeaderBytes);
}

}  // namespace runner

// The module's one entry point, found by name when patchrun loads it.
extern "C" __attribute__((visibility("default"))) runner::Synth *patchrun_make_synth(const std::string *soundfont) {
    return new runner::WavRenderer(soundfont ? *soundfont : std::string());
}
