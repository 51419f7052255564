// What the studio breeds, measured as a musician's tools would, from each
// candidate's notes and sound: in key, no note an instrument cannot play,
// each module in its instrument's register, each instrument alone about as
// loud as the others, every candidate at one loudness with headroom, and
// short enough to judge quickly. On a few seeds, the first generation and a
// bred one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "engine.h"
#include "loudness.h"
#include "mix.h"
#include "output.h"
#include "studio.h"
#include "wav.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Register {
    int low = 0, high = 127;
};

// Each channel's register, as the built-in patch gives them.
std::map<int, Register> registersOfBuiltinPatch() {
    std::map<int, int> channelOf;  // module -> channel
    std::map<int, Register> out;
    std::istringstream in(studio::builtinPatch());
    for (std::string line; std::getline(in, line);) {
        int m = 0, ch = 0, low = 0, high = 0;
        if (std::sscanf(line.c_str(), "obj out%d noteout %d", &m, &ch) == 2) channelOf[m] = ch;
        if (std::sscanf(line.c_str(), "send band 0 range %d %d %d", &m, &low, &high) == 3) out[channelOf.at(m)] = {low, high};
    }
    return out;
}

// The share of note time inside the best of the 36 major, harmonic-minor
// and melodic-minor keys.
double inKeyShare(const json &notes) {
    double time[12] = {}, total = 0;
    for (const auto &n : notes) {
        const double d = std::max(1.0, n[1].get<double>() - n[0].get<double>());
        time[n[2].get<int>() % 12] += d;
        total += d;
    }
    if (total == 0) return 1;
    const int forms[] = {0b101010110101, 0b100110101101, 0b101010101101};
    double best = 0;
    for (int form : forms)
        for (int t = 0; t < 12; ++t) {
            double in = 0;
            for (int pc = 0; pc < 12; ++pc)
                if ((form >> ((pc - t + 12) % 12)) & 1) in += time[pc];
            best = std::max(best, in / total);
        }
    return best;
}

class StudioMusic : public ::testing::TestWithParam<uint32_t> {};

// A studio with sound in a fresh folder `dir`, its session there.
studio::Options withSound(const fs::path &dir, uint32_t seed) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    studio::Options o;
    o.pluginDirs = {PLUGIN_DIR};
    o.patchText = studio::builtinPatch();
    o.sessionPath = (dir / "session.json").string();
    o.cacheDir = (dir / "cache").string();
    o.seed = seed;
    o.workers = 2;
    return o;
}

TEST_P(StudioMusic, EveryCandidateIsInKeyInRegisterBalancedAndLevel) {
    const uint32_t seed = GetParam();
    fs::path dir = fs::temp_directory_path() / ("studio-music-" + std::to_string(::getpid()) + "-" + std::to_string(seed));
    studio::Options o = withSound(dir, seed);
    const auto registers = registersOfBuiltinPatch();
    ASSERT_EQ(registers.size(), 12u);
    auto synth = runner::loadSynth("");

    studio::Studio s(o);
    for (int g = 0; g < 2; ++g) {
        if (g == 1) {
            for (int i = 0; i < 10; ++i) s.rate(0, i, (i * 7) % 6);
            s.breed(0.05);
        }
        s.waitRendered();
        const json gen = s.state()["generations"][g];
        int inKey = 0, balanced = 0;
        long notes = 0, inRegister = 0, phantom = 0;
        std::vector<double> levels;
        double widest = 0, peak = -HUGE_VAL;  // for the printed figures
        for (int c = 0; c < 10; ++c) {
            const json &cand = gen["candidates"][c];
            const std::string what = "seed " + std::to_string(seed) + " generation " + std::to_string(g + 1) + " candidate " +
                                     std::to_string(c);
            ASSERT_EQ(cand["state"], "ready") << what << cand["error"];
            EXPECT_LE(cand["lengthMs"].get<double>(), 10000) << what << ": a clip to judge in 10 s";
            inKey += inKeyShare(cand["notes"]) >= 0.95;
            for (const auto &n : cand["notes"]) {
                const int pitch = n[2].get<int>(), channel = n[4].get<int>();
                ++notes;
                phantom += pitch < 21 || pitch > 108;
                const Register r = registers.at(channel);
                inRegister += pitch >= r.low && pitch <= r.high;
            }
            // the whole candidate: one level for all, headroom kept
            auto wav = s.file(g, c, "wav");
            ASSERT_TRUE(wav) << what;
            fs::path file = dir / "candidate.wav";
            std::ofstream(file, std::ios::binary) << *wav;
            const auto whole = testing_support::loudnessOf(file);
            levels.push_back(whole.lufs);
            EXPECT_LE(whole.truePeakDb, -1.0) << what;
            peak = std::max(peak, whole.truePeakDb);
            // each channel alone, as a mixing engineer solos it
            const std::string solution = s.file(g, c, "sol").value();
            studio::Rendering r = studio::render(o.pluginDirs, o.patchText, solution.substr(0, solution.size() - 1), o.bars);
            std::map<int, std::vector<runner::ChannelEvent>> byChannel;
            for (const auto &e : studio::balanced(r.events, *synth)) byChannel[(e.status & 0x0F) + 1].push_back(e);
            double loudest = -HUGE_VAL, quietest = HUGE_VAL;
            for (const auto &[channel, events] : byChannel) {
                if (std::none_of(events.begin(), events.end(), [](const auto &e) { return (e.status & 0xF0) == 0x90; })) continue;
                fs::path solo = dir / ("solo" + std::to_string(channel) + ".wav");
                {
                    runner::OutputFile out(solo.string(), "WAV file");
                    synth->render(events, out);
                    out.commit();
                }
                const double lufs = testing_support::loudnessOf(solo).lufs;
                if (!std::isfinite(lufs)) continue;
                loudest = std::max(loudest, lufs);
                quietest = std::min(quietest, lufs);
            }
            balanced += loudest - quietest <= 6.0;
            if (std::isfinite(loudest - quietest)) widest = std::max(widest, loudest - quietest);
        }
        const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
        const std::string what = "seed " + std::to_string(seed) + " generation " + std::to_string(g + 1);
        std::printf("%s: in key %d/10, phantom %ld, in register %.1f %%, instruments within %.1f dB, %.1f ... %.1f LUFS, true peak <= %.1f dBTP\n",
                    what.c_str(), inKey, phantom, 100.0 * double(inRegister) / double(std::max(1L, notes)), widest, *lo, *hi, peak);
        EXPECT_GE(inKey, 9) << what;
        EXPECT_EQ(phantom, 0) << what;
        EXPECT_GE(double(inRegister), 0.95 * double(notes)) << what;
        EXPECT_GE(balanced, 9) << what << ": instruments alone within 6 dB";
        EXPECT_LE(*hi - *lo, 3.0) << what << ": candidates' loudness " << *lo << " ... " << *hi << " LUFS";
        EXPECT_NEAR(*hi, -16, 1.5) << what;
        if (g == 1) {
            // a child that is its parent unchanged sounds as its parent did,
            // to the byte: the sound is linked in, never made anew
            int same = 0;
            for (int c = 0; c < 10; ++c) {
                const int parent = gen["candidates"][c]["parent"].get<int>();
                if (parent < 0 || s.file(1, c, "sol") != s.file(0, parent, "sol")) continue;
                ++same;
                EXPECT_EQ(s.file(1, c, "wav"), s.file(0, parent, "wav")) << "candidate " << c;
                EXPECT_EQ(s.file(1, c, "mid"), s.file(0, parent, "mid")) << "candidate " << c;
            }
            EXPECT_GE(same, 1) << "the first child is its parent unchanged";
        }
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StudioMusic, ::testing::Values(1u, 7u, 2026u));

// The newest generation's sounds are kept beside the session: a restart
// links them in, byte for byte what was heard, and a kept sound whose notes
// do not match what the candidate now plays is made again. Files there that
// the newest generation does not play are removed at the start.
TEST(StudioRestart, ReusesTheSoundsKeptBesideTheSession) {
    fs::path dir = fs::temp_directory_path() / ("studio-kept-" + std::to_string(::getpid()));
    studio::Options o = withSound(dir, 9);
    o.keptDir = (dir / "kept").string();
    std::vector<std::optional<std::string>> heard;
    {
        studio::Studio s(o);
        s.waitRendered();
        for (int i = 0; i < 10; ++i) s.rate(0, i, 1 + i % 5);
        s.breed(0.05);
        s.waitRendered();
        for (int c = 0; c < 10; ++c) heard.push_back(s.file(1, c, "wav"));
    }
    size_t kept = 0;
    for (const auto &e : fs::directory_iterator(dir / "kept")) kept += e.path().extension() == ".notes";
    ASSERT_GE(kept, 10u) << "both generations' sounds are kept";
    const fs::path stray = dir / "kept" / "0123456789abcdef.wav";
    std::ofstream(stray) << "left by nobody";
    // Starts again: with the sounds as kept, then with every kept sound's
    // notes spoilt (no longer what its candidate plays)
    for (const bool spoilt : {false, true}) {
        if (spoilt)
            for (const auto &e : fs::directory_iterator(dir / "kept"))
                if (e.path().extension() == ".notes") std::ofstream(e.path(), std::ios::trunc) << "other notes";
        o.cacheDir = (dir / (spoilt ? "cache3" : "cache2")).string();
        studio::Studio s(o);
        s.waitRendered();
        // as kept, the very bytes heard (a sound made again would differ in
        // its last bits: a worker's synthesizer carries its state from one
        // candidate to the next); spoilt, made again and kept anew
        for (int c = 0; c < 10; ++c) {
            if (!spoilt) {
                EXPECT_EQ(s.file(1, c, "wav"), heard[static_cast<size_t>(c)]) << "candidate " << c;
            }
            EXPECT_TRUE(s.file(1, c, "wav")) << "candidate " << c;
        }
        if (spoilt) {
            int remade = 0;
            for (const auto &e : fs::directory_iterator(dir / "kept"))
                if (e.path().extension() == ".notes") {
                    std::ifstream in(e.path());
                    remade += std::string(std::istreambuf_iterator<char>(in), {}) != "other notes";
                }
            EXPECT_GE(remade, 10);
        }
    }
    EXPECT_FALSE(fs::exists(stray));
    size_t left = 0;
    for (const auto &e : fs::directory_iterator(dir / "kept")) left += e.path().extension() == ".notes";
    EXPECT_LE(left, 20u);
    fs::remove_all(dir);
}

}  // namespace
