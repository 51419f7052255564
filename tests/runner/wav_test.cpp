// The sound file of --wav: its header, its length, and sound where the
// notes play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "loudness.h"
#include "run_patchrun.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

// Runs patchrun with --wav on short scripts and checks the sound file it leaves, from header
// fields to sample levels. Each test goes through wavOf, which runs the script, reads the file
// back and decodes it into a Wav whose peak and firstSound answer questions about loudness and
// timing. Positions are counted in stereo frames, and frameAt turns the scripts' milliseconds into
// them. The tests in a process share one out.wav in the scratch folder, so wavOf deletes it before
// a run.
constexpr int kRate = 44100;

// Reads `bytes` bytes, at most four, lowest byte first, by shifting in the highest one first: 44
// AC 00 00 gives 0xAC44, which is 44100. The cast to uint8_t keeps bytes of 0x80 and above from
// being sign-extended over the rest.
uint32_t le(const std::string &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// What one run gave. `bytes` and `samples` stay empty when the run failed or wrote no file, so
// tests assert the status before they judge the sound.
struct Wav {
    testing_support::RunResult run;
    std::string bytes;
    std::vector<int16_t> samples;  // interleaved left, right
    size_t frames() const { return samples.size() / 2; }
    // the largest magnitude over frames [from, to)
    int peak(size_t from, size_t to) const {
        int p = 0;
        // `to` is cut to the frames there are, and an empty range gives 0. Widening to int first
        // lets the magnitude of -32768 come out as 32768, which int16_t cannot hold.
        for (size_t i = from * 2; i < std::min(to, frames()) * 2; ++i) p = std::max(p, std::abs(int{samples[i]}));
        return p;
    }
    // Sound in either channel counts, since halving the sample index gives the frame: samples 6
    // and 7 are both frame 3. An all-zero file gives frames(), one past the last frame.
    size_t firstSound() const {
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0) return i / 2;
        return frames();
    }
};

Wav wavOf(const std::string &script, const std::string &options = "") {
    auto file = testing_support::scratchDir() / "out.wav";
    // A file left by an earlier call would otherwise pass for the result of a run that wrote none.
    fs::remove(file);
    Wav w;
    w.run = testing_support::runPatchrun(script, "--wav " + file.string() + " " + options);
    if (w.run.status != 0 || !fs::exists(file)) return w;
    w.bytes = readFile(file);
    if (w.bytes.size() >= 44) {
        // Samples start after the 44-byte header, two bytes each, so sample i is at 44 + 2 * i.
        // The cast to int16_t restores the sign: 0xFFFF becomes -1.
        w.samples.resize((w.bytes.size() - 44) / 2);
        for (size_t i = 0; i < w.samples.size(); ++i) w.samples[i] = static_cast<int16_t>(le(w.bytes, 44 + 2 * i, 2));
    }
    return w;
}

// Rounds down to a whole frame: 1500 ms is frame 66150, and 1 ms is frame 44.
size_t frameAt(double ms) { return static_cast<size_t>(ms * kRate / 1000); }

TEST(Wav, TheFileIs44100HzStereo16BitPcmAndSoundsWhereTheNotesPlay) {
    auto w = wavOf(
        "obj n noteout\n"
        "wait 1000\n"
        "send n 0 60 100\n"
        "send n 0 64 100\n"
        "wait 500\n"
        "send n 0 60 0\n"
        "send n 0 64 0\n");
    ASSERT_EQ(w.run.status, 0) << w.run.err;
    ASSERT_GE(w.bytes.size(), 44u);
    const std::string &b = w.bytes;
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out the tag and the size field itself, eight bytes together.
    EXPECT_EQ(le(b, 4, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(b, 16, 4), 16u);          // the format chunk
    EXPECT_EQ(le(b, 20, 2), 1u);           // PCM
    EXPECT_EQ(le(b, 22, 2), 2u);           // stereo
    EXPECT_EQ(le(b, 24, 4), 44100u);       // samples a second
    EXPECT_EQ(le(b, 28, 4), 44100u * 4);   // bytes a second
    EXPECT_EQ(le(b, 32, 2), 4u);           // bytes a frame
    EXPECT_EQ(le(b, 34, 2), 16u);          // bits a sample
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(le(b, 40, 4), b.size() - 44);

    // from 0 to the last note-off plus at most two seconds of release
    EXPECT_GE(w.frames(), frameAt(1500));
    // 3500 ms is the last note-off at 1500 ms plus the two seconds.
    EXPECT_LE(w.frames(), frameAt(3500));
    // silence before the first note, which starts at its own sample
    EXPECT_EQ(w.peak(0, frameAt(1000)), 0);
    EXPECT_GE(w.firstSound(), frameAt(1000));
    // 128 frames are two such blocks, about 2.9 ms.
    EXPECT_LT(w.firstSound(), frameAt(1000) + 128);  // the synthesizer works in blocks of 64 samples
    EXPECT_GT(w.peak(frameAt(1000), frameAt(1500)), 300);
    // the release fades: the end of the file is near silence
    EXPECT_LT(w.peak(w.frames() - 441, w.frames()), 200);
}

// The script sends no note-off, so the length is bounded by the 800 ms wait and, again, two
// seconds of release: 2800 ms at most.
TEST(Wav, NotesStillSoundingEndWithTheScriptAndChannel10IsTheDrumKit) {
    const char *script =
        "obj n noteout CH\n"
        "send n 0 38 120\n"
        "wait 800\n";
    // Puts the channel in place of CH in a fresh copy of the script, so the two runs differ in
    // nothing else.
    auto sounding = [&](const char *channel) {
        std::string s = script;
        s.replace(s.find("CH"), 2, channel);
        return wavOf(s);
    };
    // Both runs write the same out.wav; that works because each Wav holds its own copy of the
    // bytes before the next run deletes the file.
    auto piano = sounding("1"), drum = sounding("10");
    ASSERT_EQ(piano.run.status, 0) << piano.run.err;
    ASSERT_EQ(drum.run.status, 0) << drum.run.err;
    for (const Wav *w : {&piano, &drum}) {
        EXPECT_GE(w->frames(), frameAt(800));
        EXPECT_LE(w->frames(), frameAt(2800));
        EXPECT_GT(w->peak(0, frameAt(200)), 300);
    }
    // the same key on channel 10 is a drum, not the piano
    size_t n = std::min(piano.frames(), drum.frames());
    // Both sides are cut to the shorter length, two samples a frame, so a difference in length
    // alone cannot satisfy the check.
    EXPECT_NE(std::vector<int16_t>(piano.samples.begin(), piano.samples.begin() + static_cast<long>(n) * 2),
              std::vector<int16_t>(drum.samples.begin(), drum.samples.begin() + static_cast<long>(n) * 2));
}

TEST(Wav, ProgramChangesSelectTheInstrument) {
    auto piano = wavOf("obj n noteout\nsend n 0 60 100\nwait 300\n");
    auto organ = wavOf("obj n noteout\nsend n 0 program 19\nsend n 0 60 100\nwait 300\n");
    ASSERT_EQ(piano.run.status, 0) << piano.run.err;
    ASSERT_EQ(organ.run.status, 0) << organ.run.err;
    // Checked on its own because a silent render would also differ from the piano.
    EXPECT_GT(organ.peak(0, frameAt(300)), 300);
    EXPECT_NE(piano.samples, organ.samples);
}

// The wait adds no length when no note is played: the file is the bare header with a data size of
// 0.
TEST(Wav, NoNoteMakesAnEmptySound) {
    auto w = wavOf("obj n noteout\nwait 1000\n");
    ASSERT_EQ(w.run.status, 0) << w.run.err;
    EXPECT_EQ(w.bytes.size(), 44u);
    EXPECT_EQ(le(w.bytes, 40, 4), 0u);
}

TEST(Wav, WhatCannotBeRenderedFailsWithStatus1AndNoFile) {
    auto dir = testing_support::scratchDir();
    auto file = (dir / "out.wav").string();
    // `err` is the expected start of standard error. The script.patch case works because
    // runPatchrun writes the script there before the run, so the file exists but holds plain text.
    // 3600001 ms is one millisecond over the hour.
    struct {
        std::string script, options, err;
    } cases[] = {
        {"obj n noteout\nsend n 0 60 100\n", "--soundfont /nonexistent/gm.sf2",
         "patchrun: cannot load soundfont /nonexistent/gm.sf2: No such file or directory\n"},
        {"obj n noteout\nsend n 0 60 100\n", "--soundfont " + dir.string(),
         "patchrun: cannot load soundfont " + dir.string() + ": Is a directory\n"},
        {"obj n noteout\nsend n 0 60 100\n", "--soundfont " + (dir / "script.patch").string(),
         "patchrun: cannot load soundfont " + (dir / "script.patch").string() + ": not a SoundFont file\n"},
        // more than an hour of silence is refused before a sample is made
        {"obj n noteout\nsend n 0 60 100\nsend n 0 60 0\nwait 3600001\nsend n 0 60 100\n", "",
         "patchrun: cannot write WAV file " + file +
             ": a silence of more than an hour (from 0 ms to 3600001 ms) is too long to render\n"},
        {"obj n noteout\nwait 7200000\nsend n 0 60 100\n", "",
         "patchrun: cannot write WAV file " + file +
             ": a silence of more than an hour (from 0 ms to 7200000 ms) is too long to render\n"},
    };
    for (const auto &c : cases) {
        auto w = wavOf(c.script, c.options);
        EXPECT_EQ(w.run.status, 1) << c.err;
        // Only the start is compared, so further text on standard error is allowed; a shorter
        // output still fails.
        EXPECT_EQ(w.run.err.substr(0, c.err.size()), c.err);
        EXPECT_FALSE(fs::exists(dir / "out.wav")) << c.err;
    }
    // a soundfont that cannot load stops the run before it starts
    EXPECT_EQ(wavOf("obj n noteout\nsend n 0 60 100\n", "--soundfont /nonexistent/gm.sf2").run.lines,
              std::vector<std::string>{});
}

TEST(Wav, MidiAndWavTogether) {
    auto dir = testing_support::scratchDir();
    auto w = wavOf("obj n noteout\nsend n 0 60 100\nwait 100\n", "--midi " + (dir / "both.mid").string());
    ASSERT_EQ(w.run.status, 0) << w.run.err;
    // MThd is the tag that opens a Standard MIDI File. If the file were missing, readFile would
    // give an empty string and the check would fail without throwing.
    EXPECT_EQ(readFile(dir / "both.mid").substr(0, 4), "MThd");
    EXPECT_GT(w.peak(0, frameAt(100)), 300);
}

}  // namespace

namespace {

// --loudness brings the sound to a level a player expects, measured as a
// loudness meter measures it, with the true peak under -1 dBFS; a quiet
// piece and a loud one land at the same level; the notes stay where they
// are. It sets the level of --wav only.
TEST(Wav, LoudnessBringsTheSoundToTheAskedLevelUnderTheCeiling) {
    const std::string quiet = "obj n noteout\nsend n 0 program 12\n" + std::string() +
                              "send n 0 list 60 30\nwait 400\nsend n 0 list 60 0\nsend n 0 list 64 30\nwait 400\nsend n 0 list 64 0\n";
    const std::string loud = "obj n noteout\nobj m noteout 2\nsend m 0 program 48\nsend n 0 list 60 127\nsend m 0 list 48 127\n"
                             "send m 0 list 55 127\nsend m 0 list 64 127\nwait 1500\nsend n 0 list 60 0\nsend m 0 list 48 0\n"
                             "send m 0 list 55 0\nsend m 0 list 64 0\n";
    auto dir = testing_support::freshDir("loudness");
    for (const auto &[name, script] : {std::pair{"quiet", quiet}, std::pair{"loud", loud}})
        for (double target : {-16.0, -23.0}) {
            fs::path wav = dir / (std::string(name) + ".wav");
            auto r = testing_support::runPatchrun(script, "--print note --loudness " + std::to_string(target) + " --wav " + wav.string());
            ASSERT_EQ(r.status, 0) << r.err;
            const auto l = testing_support::loudnessOf(wav);
            EXPECT_NEAR(l.lufs, target, 1.0) << name;
            EXPECT_LE(l.truePeakDb, -1.0) << name;
            // as played, the same notes: only the level moved
            auto plain = wavOf(script);
            ASSERT_EQ(plain.run.status, 0);
            EXPECT_EQ(fs::file_size(wav), plain.bytes.size()) << name;
        }
    for (const char *bad : {"--loudness -16", "--loudness 0 --wav x.wav", "--loudness -80 --wav x.wav", "--loudness loud --wav x.wav"}) {
        auto r = testing_support::runPatchrun("obj n noteout\n", bad);
        EXPECT_EQ(r.status, 2) << bad;
    }
}

}  // namespace
