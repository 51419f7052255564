// Input far beyond what a patch sends, delivered straight through the host:
// a million atoms are refused after a bounded look, with one line, and a
// solution grown by tweaks past what one message carries is not sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atoms.h"
#include "patch.h"

namespace {

// Drives one Auditioner inside a host::Patch held in memory, with no script text between, so that
// messages of a million atoms can be handed over directly. Each test gets a fresh patch, sends to
// it and takes the lines printed since the last take. Those lines must be taken before a step that
// is to be checked, or older output would mix with its own.
class AuditionerBounds : public ::testing::Test {
protected:
    void SetUp() override {
        p.create("a", "Auditioner");
        p.takeLines();
    }
    host::Patch p{{PLUGIN_DIR}};
};

// Whole copies are added until the length is reached, then the surplus is cut, so the last copy
// may be partial: three atoms fit 333334 times, 1000002 in all, and two are dropped. The tokens
// must give at least one atom, or the loop would not end.
host::Atoms repeated(const std::string &tokens, size_t atoms) {
    host::Atoms unit = host::parseAtoms(tokens), out;
    out.reserve(atoms);
    while (out.size() < atoms) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(atoms);
    return out;
}

TEST_F(AuditionerBounds, AMillionAtomsAreKeptAsFarAsTheyParse) {
    struct Case {
        const char *unit;
        std::vector<std::string> lines;
    } cases[] = {
        {"1", {"post Auditioner: kept 0 of 1000000 atoms; skipped the rest from atom 0 (1): not a parameter name"}},
        {"PlayModule:Rating 1.5 &",
         {"post Auditioner: kept 3 of 1000000 atoms; skipped the rest from atom 3 (PlayModule:Rating): named twice",
          "out a 0 PlayModule::Rating 1.5"}},
        {"PlayModule:PatternGen[0]:Rythm 1 1 1 1 1 1 1 1 1 1 1 1",
         {"post Auditioner: kept 0 of 1000000 atoms; skipped the rest from atom 0 (PlayModule:PatternGen[0]:Rythm): at "
          "most 4096 integers expected"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unit);
        p.send("a", 0, "list", repeated(c.unit, 1000000));
        // The exact comparison shows that a million bad atoms cost a single post, not one for each
        // group.
        EXPECT_EQ(p.takeLines(), c.lines);
    }
    // one name followed by a million values: one float expected
    host::Atoms k = host::parseAtoms("PlayModule:PatternGen[0]:K");
    host::Atoms values = repeated("0.5", 1000000);
    // The name adds one atom, hence 1000001 in the expected line.
    k.insert(k.end(), values.begin(), values.end());
    p.send("a", 0, "list", k);
    EXPECT_EQ(p.takeLines(), std::vector<std::string>{"post Auditioner: kept 0 of 1000001 atoms; skipped the rest from atom "
                                                      "0 (PlayModule:PatternGen[0]:K): one float expected"});

    // A good list first, so that the set below is refused for its values and not because nothing
    // is loaded.
    p.send("a", 0, "list", host::parseAtoms("PlayModule:Rating 1.5 & TempoPanel:Tempo 4 &"));
    p.takeLines();
    p.send("a", 0, "set", repeated("PlayModule::PatternGen[0]::K", 1000000));
    EXPECT_EQ(p.takeLines(), std::vector<std::string>{
                                 "post Auditioner: set refused: PlayModule::PatternGen[0]::K: one float expected"});
    // This list came without an index and could not be rated anyway, yet the post is about the
    // argument: the number of atoms is checked first.
    p.send("a", 0, "rate", repeated("1.0", 1000000));
    EXPECT_EQ(p.takeLines(), std::vector<std::string>{"post Auditioner: rate refused: one number, the rating, is needed"});
}

TEST_F(AuditionerBounds, SolutionLongerThanOneMessageIsNotSent) {
    p.create("e", "Evolvarium");
    p.connect("a", 1, "e", 0);
    p.connect("e", 0, "a", 0);
    p.send("e", 0, "Generate");
    p.send("a", 0, "load 0");
    for (int m = 0; m < 12; m++) {
        const std::string module = std::to_string(m);
        // The length goes first, because a Rythm list must have as many values as its RythmLen
        // says.
        p.send("a", 0, "set PlayModule::PatternGen[" + module + "]::RythmLen 4096");
        p.send("a", 0, "set", [&] {
            host::Atoms atoms = host::parseAtoms("PlayModule::PatternGen[" + module + "]::Rythm");
            // Twelve modules of 4096 values make 49152 atoms, well over the 32767 that one message
            // carries, though each set alone fits.
            host::Atoms ones = repeated("1", 4096);
            atoms.insert(atoms.end(), ones.begin(), ones.end());
            return atoms;
        }());
    }
    p.takeLines();
    p.send("a", 0, "rate 2");
    std::vector<std::string> lines = p.takeLines();
    // Exactly one line means that no SetSol left outlet 1, not even a shortened one.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("post Auditioner: rate refused: the solution takes ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("more than one message carries (32767)"), std::string::npos) << lines[0];
}

}  // namespace
