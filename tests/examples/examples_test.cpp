// Every script in examples/ runs to its end and prints what its comments
// promise: the whole output is compared with tests/examples/expected/NAME.out.
// The demo runs as patchrun's built-in demo, with no script at all.
//
// After a deliberate change of behaviour, regenerate an expected file with
//   build/bin/patchrun --seed 2026 examples/NAME.patch > tests/examples/expected/NAME.out
// (breed-by-ear keeps its note lines only: ... | grep '^note ' > ...).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loudness.h"
#include "run_patchrun.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

std::string run(const std::string &args, int *status) {
    auto out = testing_support::scratchDir() / "example.out";
    std::string cmd = std::string("'") + PATCHRUN_BIN + "' " + args + " >'" + out.string() + "' 2>&1";
    int raw = std::system(cmd.c_str());
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return readFile(out);
}

class Example : public ::testing::TestWithParam<std::string> {};

TEST_P(Example, PrintsWhatItsCommentsPromise) {
    fs::path script = fs::path(SOURCE_DIR) / "examples" / (GetParam() + ".patch");
    fs::path expected = fs::path(SOURCE_DIR) / "tests" / "examples" / "expected" / (GetParam() + ".out");
    ASSERT_TRUE(fs::exists(expected)) << expected;
    int status = -1;
    std::string output = run("--seed 2026 '" + script.string() + "'", &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, readFile(expected));
}

INSTANTIATE_TEST_SUITE_P(Scripts, Example,
                         ::testing::Values("pattern-to-notes", "held-keys", "note-filter", "breeding-cycle", "demo", "sequencer"));

// breed-by-ear prints every parameter of twenty loads; its expected file
// keeps the music, the note lines, which is what changes from one solution
// to the next.
TEST(BreedByEar, PlaysTwentySolutionsThatSoundDifferent) {
    fs::path script = fs::path(SOURCE_DIR) / "examples" / "breed-by-ear.patch";
    int status = -1;
    std::istringstream output(run("--seed 2026 '" + script.string() + "'", &status));
    ASSERT_EQ(status, 0) << output.str();
    std::string notes;
    // the pitches of the note-ons in each two-bar audition
    std::vector<std::vector<int>> auditions(20);
    for (std::string line; std::getline(output, line);) {
        if (line.rfind("note ", 0) != 0) continue;
        notes += line + "\n";
        std::istringstream in(line.substr(5));
        double time = 0;
        int pitch = 0, velocity = 0;
        in >> time >> pitch >> velocity;
        const auto window = static_cast<size_t>(time / 4000);
        if (velocity > 0 && window < auditions.size()) auditions[window].push_back(pitch);
    }
    EXPECT_EQ(notes, readFile(fs::path(SOURCE_DIR) / "tests" / "examples" / "expected" / "breed-by-ear.out"));
    // the first note of a window is the last tick of the solution before
    std::set<std::vector<int>> different;
    for (const auto &a : auditions) {
        EXPECT_GE(a.size(), 16u);
        if (!a.empty()) different.insert(std::vector<int>(a.begin() + 1, a.end()));
    }
    EXPECT_GE(different.size(), 12u);
}

TEST(Demo, RunsWithNoScriptAndMatchesTheDemoFile) {
    int status = -1;
    std::string builtIn = run("", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(builtIn, readFile(fs::path(SOURCE_DIR) / "tests" / "examples" / "expected" / "demo.out"));
}

TEST(Demo, WritesAMidiFileWithEveryNoteClosed) {
    auto dir = testing_support::scratchDir();
    int status = -1;
    run("--midi '" + (dir / "demo.mid").string() + "'", &status);
    ASSERT_EQ(status, 0);
    std::string cmd = std::string("/usr/bin/python3 ") + SOURCE_DIR + "/tests/runner/read_midi.py '" + (dir / "demo.mid").string() +
                      "' > '" + (dir / "demo.txt").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::istringstream events(readFile(dir / "demo.txt"));
    bool sounding[128] = {false};
    int ons = 0;
    for (std::string line; std::getline(events, line);) {
        std::istringstream in(line);
        long time, channel, note, velocity;
        std::string type;
        in >> time >> type;
        if (type != "note_on" && type != "note_off") continue;
        in >> channel >> note >> velocity;
        bool on = type == "note_on" && velocity > 0;
        ons += on;
        sounding[note] = on;
    }
    EXPECT_GT(ons, 20);
    for (int n = 0; n < 128; ++n) EXPECT_FALSE(sounding[n]) << n;
}

// The loudness of a 16-bit stereo WAV file in dB below full scale (RMS of
// every sample).
double rmsDb(const fs::path &wav) {
    std::string bytes = readFile(wav);
    double sum = 0;
    size_t n = 0;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2, ++n) {
        auto v = static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
        sum += double(v) * v;
    }
    return n == 0 || sum == 0 ? -200 : 10 * std::log10(sum / double(n) / (32768.0 * 32768.0));
}

// The melody is heard over the chords: each channel rendered alone (the
// other's last cord left out), the melody is at most 6 dB quieter.
TEST(Demo, TheMelodyStandsOutOverTheChords) {
    auto dir = testing_support::scratchDir();
    std::string demo = readFile(fs::path(SOURCE_DIR) / "examples" / "demo.patch");
    auto without = [&](const std::string &cord) {
        size_t at = demo.find(cord + "\n");
        EXPECT_NE(at, std::string::npos) << cord;
        return at == std::string::npos ? demo : demo.substr(0, at) + demo.substr(at + cord.size() + 1);
    };
    double level[2];
    const char *alone[2] = {"connect chords 0 pad 0", "connect warden 0 lead 0"};  // melody alone, chords alone
    for (int i = 0; i < 2; ++i) {
        fs::path script = dir / ("demo-part" + std::to_string(i) + ".patch"), wav = dir / ("part" + std::to_string(i) + ".wav");
        // the breeding cycle at the end plays on channels of its own: left out
        std::string part = without(alone[i]);
        size_t cycle = part.find("# One breeding cycle");
        if (cycle != std::string::npos) part = part.substr(0, cycle);
        std::ofstream(script) << part;
        int status = -1;
        run("--seed 2026 --print note --wav '" + wav.string() + "' '" + script.string() + "'", &status);
        ASSERT_EQ(status, 0);
        level[i] = rmsDb(wav);
    }
    EXPECT_GT(level[1], -60) << "the chords are heard";
    EXPECT_GE(level[0], level[1] - 6) << "melody " << level[0] << " dB, chords " << level[1] << " dB";
}

}  // namespace

namespace {

// The examples that play a band sound balanced and in register: each
// channel rendered alone (the cords to the other noteouts left out) is
// within 6 dB of every other (EBU R128 integrated loudness), and no note
// falls outside its instrument's register.
TEST(Examples, TheBandsAreBalancedAndInRegister) {
    struct Part {
        std::string box;
        int low, high;
    };
    struct Case {
        const char *name;
        const char *seed;
        std::vector<Part> parts;
    } cases[] = {
        {"demo", "2026", {{"lead", 0, 127}, {"pad", 0, 127}, {"child0", 53, 89}, {"child1", 45, 96}, {"child2", 36, 91}}},
        {"ensemble", "7", {{"out0", 36, 96}, {"out1", 43, 84}, {"out2", 53, 89}, {"out3", 28, 60}, {"out4", 60, 96}, {"out5", 45, 96}}},
    };
    auto dir = testing_support::scratchDir();
    for (const auto &c : cases) {
        const std::string text = readFile(fs::path(SOURCE_DIR) / "examples" / (std::string(c.name) + ".patch"));
        double loudest = -HUGE_VAL, quietest = HUGE_VAL;
        for (const auto &part : c.parts) {
            std::istringstream in(text);
            std::string solo;
            for (std::string line; std::getline(in, line);) {
                bool other = false;
                for (const auto &p : c.parts) other = other || (p.box != part.box && line.ends_with(" " + p.box + " 0") && line.starts_with("connect "));
                if (!other) solo += line + "\n";
            }
            fs::path script = dir / (std::string(c.name) + "-" + part.box + ".patch"), wav = dir / (part.box + ".wav");
            std::ofstream(script) << solo;
            int status = -1;
            std::istringstream notes(run(std::string("--seed ") + c.seed + " --print note --wav '" + wav.string() + "' '" + script.string() + "'", &status));
            ASSERT_EQ(status, 0) << c.name << " " << part.box;
            int played = 0;
            for (std::string line; std::getline(notes, line);) {
                std::istringstream l(line.substr(5));
                double time = 0;
                int pitch = 0, velocity = 0;
                l >> time >> pitch >> velocity;
                if (velocity == 0) continue;
                ++played;
                EXPECT_TRUE(pitch >= part.low && pitch <= part.high) << c.name << " " << part.box << " plays " << pitch;
            }
            EXPECT_GT(played, 0) << c.name << " " << part.box;
            const double lufs = testing_support::loudnessOf(wav).lufs;
            loudest = std::max(loudest, lufs);
            quietest = std::min(quietest, lufs);
        }
        EXPECT_LE(loudest - quietest, 6.0) << c.name << ": " << quietest << " ... " << loudest << " LUFS";
    }
}

}  // namespace
