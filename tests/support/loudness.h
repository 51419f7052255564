// A listener's meter for the tests: the integrated loudness (LUFS) and true
// peak (dBFS) of a 16-bit stereo WAV file, by EBU R128 (libebur128).
#pragma once

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

struct Loudness {
    double lufs = -HUGE_VAL;  // -inf for silence
    double truePeakDb = -HUGE_VAL;
};

inline Loudness loudnessOf(const std::filesystem::path &wav) {
    std::ifstream in(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8));
    Loudness l;
    ebur128_state *st = ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!st) return l;
    ebur128_add_frames_short(st, samples.data(), samples.size() / 2);
    ebur128_loudness_global(st, &l.lufs);
    double peak = 0;
    for (unsigned c = 0; c < 2; ++c) {
        double p = 0;
        if (ebur128_true_peak(st, c, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    }
    l.truePeakDb = peak > 0 ? 20 * std::log10(peak) : -HUGE_VAL;
    ebur128_destroy(&st);
    return l;
}

}  // namespace testing_support
