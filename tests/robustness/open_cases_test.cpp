// Every case where the objects' behaviour was ours to choose, in one place:
// out-of-range indices, zero divisors, lists without their separator,
// values beyond every range, and the bounds that keep one message from
// occupying the host for long. Each test shows the behaviour chosen, through
// the objects in a patch unless the case lives inside the breeding code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "draws.h"
#include "patch.h"
#include "pitchwarden.h"
#include "records.h"
#include "searches.h"

namespace {

using Lines = std::vector<std::string>;

// One box of a class in a patch of its own; run() sends and returns the lines.
struct Box {
    host::Patch p{{PLUGIN_DIR}};
    std::string name;
    Box(const std::string &n, const std::string &cls) : name(n) {
        host::Patch::setTicks(4242);
        p.create(n, cls);
        p.takeLines();
    }
    Lines run(long inlet, const std::string &message) {
        p.send(name, inlet, message);
        return clip(p.takeLines());
    }
    Lines run(long inlet, const std::string &selector, host::Atoms atoms) {
        p.send(name, inlet, selector, std::move(atoms));
        return clip(p.takeLines());
    }
    // long lines are cut, so that a failure report stays readable
    static Lines clip(Lines lines) {
        for (auto &l : lines)
            if (l.size() > 20000) l = l.substr(0, 20000) + "...";
        return lines;
    }
};

std::string join(const std::vector<int> &v) {
    std::string s;
    for (int x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
}

// A scale note list as Modeshelf sends it: header 0, ten octaves.
std::string scaleList(const std::vector<int> &classes) {
    std::vector<int> v = {0};
    for (int o = 0; o < 10; ++o)
        for (int p : classes) v.push_back(o * 12 + p);
    return join(v);
}

// The atom after `name` in an output line, "" when the name is not there.
std::string valueAfter(const std::string &line, const std::string &name) {
    std::istringstream in(line);
    for (std::string w; in >> w;)
        if (w == name) return (in >> w) ? w : "";
    return "";
}

// ---------------------------------------------------------------- Chaoticon

struct Chaoticon : Box {
    Chaoticon() : Box("c", "Chaoticon") {
        run(0, "int 4");
        run(7, "list 0.0 0.5");
        run(8, "list 0 12");
    }
};

TEST(OpenCasesChaoticon, SequenceLengthZeroOrBelowComputesNoSequenceAndSendsMidRange) {
    for (const char *seqLen : {"int 0", "int -3"}) {
        Chaoticon c;
        EXPECT_EQ(c.run(2, seqLen), Lines{"out c 0 list 5.0 5.0 5.0 5.0 17.0 17.0 17.0 17.0"}) << seqLen;
    }
}

TEST(OpenCasesChaoticon, PatternLengthZeroOrBelowSendsAnEmptyList) {
    for (const char *patLen : {"int 0", "int -5", "int -2147483648"}) {
        Chaoticon c;
        EXPECT_EQ(c.run(0, patLen), Lines{"out c 0 list"}) << patLen;
    }
}

TEST(OpenCasesChaoticon, EqualSamplesGiveZeroPlusTheTransposition) {
    Chaoticon c;
    c.run(2, "int 4");  // one sequence, so K stays 0 throughout
    EXPECT_EQ(c.run(4, "float 0.0"), Lines{"out c 0 list 0.0 0.0 0.0 0.0 12.0 12.0 12.0 12.0"});
}

TEST(OpenCasesChaoticon, AnOrbitThatIsNotANumberIsSentAsItComesAndLeavesNoTrace) {
    Chaoticon c;
    Lines normal = c.run(0, "bang");
    EXPECT_EQ(c.run(5, "float nan"), Lines{"out c 0 list nan nan nan nan nan nan nan nan"});
    for (const char *x0 : {"float inf", "float 5.0", "float -1e300"}) {
        Lines out = c.run(5, x0);
        ASSERT_EQ(out.size(), 1u) << x0;
        EXPECT_EQ(out[0].rfind("out c 0 list ", 0), 0u) << x0;
    }
    c.run(5, "float 0.01");
    EXPECT_EQ(c.run(0, "bang"), normal);
}

TEST(OpenCasesChaoticon, MoreValuesThanOneListCarriesAreRefusedAndTheListsStay) {
    Chaoticon c;
    Lines before = c.run(0, "bang");
    host::Atoms many;
    for (int i = 0; i < 5000; ++i) many.insert(many.end(), {host::makeFloat(0.0), host::makeFloat(0.5)});
    ASSERT_EQ(c.run(7, "list", many), before);  // still two duplicates: the transpositions hold two
    EXPECT_EQ(c.run(8, "list", many), Lines{"post Pattern too long: 40000 values (at most 32767)"});
    EXPECT_EQ(c.run(0, "int 20000"), Lines{"post Pattern too long: 40000 values (at most 32767)"});
    EXPECT_EQ(c.run(0, "bang"), before);
}

TEST(OpenCasesChaoticon, AnUpdateOfTooManyMapStepsIsRefusedAndTheParametersStay) {
    Chaoticon c;
    Lines before = c.run(0, "bang");
    Lines out = c.run(1, "int 2000000000");  // sequence start of two billion
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("post Pattern too slow: ", 0), 0u) << out[0];
    EXPECT_NE(out[0].find("(at most 100000000)"), std::string::npos) << out[0];
    EXPECT_EQ(c.run(0, "bang"), before);
}

// ---------------------------------------------------------------- Modeshelf

TEST(OpenCasesModeshelf, AnIndexOutsideTheCatalogueSendsAnEmptyScale) {
    for (const char *index : {"int -1", "int 2048", "int 4294967297", "int -9223372036854775808",
                              "int 9223372036854775807", "float -0.5e300"}) {
        Box m("m", "Modeshelf");
        EXPECT_EQ(m.run(0, index), (Lines{"out m 1 int 0", "out m 0 list 0"})) << index;
    }
}

// ----------------------------------------------------------------- Tonefold

struct Tonefold : Box {
    explicit Tonefold(const std::string &keys = "list 60") : Box("t", "Tonefold") {
        run(4, "int 7");
        run(2, "list " + scaleList({0, 2, 4, 5, 7, 9, 11}));  // major
        run(3, "list " + scaleList({0, 4, 7}));               // major triad
        run(1, keys);
    }
};

TEST(OpenCasesTonefold, ADegreePastTheSubScalesEndGivesTwenty) {
    struct Case {
        std::string pattern, notes;
    } cases[] = {
        {"5 5 5", "79 79 79"},     // base degree 5
        {"30 30 30", "60 60 60"},  // the last slot, which holds main position 0
        {"31 31 31", "20 20 20"},  // one past the end of the degree table
        {"40 40 40", "20 20 20"},
    };
    for (const auto &c : cases) {
        Tonefold t;
        EXPECT_EQ(t.run(0, "list " + c.pattern), Lines{"out t 0 list " + c.notes}) << c.pattern;
    }
}

TEST(OpenCasesTonefold, StepClassesOf999AndMorePlaceEveryValueExactlyOnce) {
    // main and sub scale 0 ... 1999 with a scale size of 2000: every note a
    // degree, every degree its own step class
    std::vector<int> notes = {0};
    for (int i = 0; i < 2000; ++i) notes.push_back(i);
    Box t("t", "Tonefold");
    t.run(4, "int 2000");
    t.run(2, "list " + join(notes));
    t.run(3, "list " + join(notes));
    t.run(1, "list 0");
    EXPECT_EQ(t.run(0, "list 0 1999 1200 1000"), Lines{"out t 0 list 0 1999 1200 1000"});
    EXPECT_EQ(t.run(0, "list 1999 0 1000 1998 999 998"), Lines{"out t 0 list 1999 0 1000 1998 999 998"});
}

TEST(OpenCasesTonefold, ValuesBeyondThe32BitRangeAreHeldAtItsLimits) {
    struct Case {
        std::string keys, pattern, notes;
    } cases[] = {
        {"list 60", "list 9223372036854775807 -9223372036854775808 0 1", "60 60 60 60"},
        {"list 60", "list 2147483647 0", "60 60"},
        {"list 60", "list nan inf -inf 1e300", "60 60 60 60"},
        {"list 9223372036854775807", "list 0 2 5 3", "20 20 20 20"},
        {"list 1000", "list 0 2 5 3", "20 20 20 20"},
        {"list -9223372036854775808", "list 0 2 5 3", "20 20 20 20"},
    };
    for (const auto &c : cases) {
        Tonefold t(c.keys);
        EXPECT_EQ(t.run(0, c.pattern), Lines{"out t 0 list " + c.notes}) << c.keys << " / " << c.pattern;
    }
    Tonefold t;
    t.run(4, "int 9223372036854775807");
    EXPECT_EQ(t.run(0, "list 0 1 2").size(), 1u);
    t.run(4, "int -9223372036854775807");
    EXPECT_EQ(t.run(0, "list 0 1 2").size(), 1u);
}

TEST(OpenCasesTonefold, AListLongerThanOneMessageCarriesIsRefusedAndNothingIsStored) {
    Tonefold t;
    t.run(0, "list 0 2 5 3 7 1 4 6");
    host::Atoms tooLong(32768, host::makeLong(1));
    EXPECT_EQ(t.run(0, "list", tooLong), Lines{"post Tonefold: list of 32768 atoms on inlet 0 refused (at most 32767)"});
    EXPECT_EQ(t.run(1, "list 60"), Lines{"out t 0 list 60 64 67 64 72 60 67 72"});
    host::Atoms longest(32767, host::makeLong(1));
    Lines out = t.run(0, "list", longest);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("out t 0 list 64 64 64 ", 0), 0u);
}

// ---------------------------------------------------------------- Keyledger

TEST(OpenCasesKeyledger, APairingWithoutSeparatorEndsWithTheNotesItStarted) {
    Box k("k", "Keyledger");
    EXPECT_EQ(k.run(1, "list 60 62 64"),
              (Lines{"out k 1 int 127", "out k 0 int 64", "out k 1 int 127", "out k 0 int 62", "out k 1 int 127", "out k 0 int 60"}));
    EXPECT_EQ(k.run(0, "list 60"), Lines{});
    EXPECT_EQ(k.run(0, "list 62 64"),
              (Lines{"out k 1 int 0", "out k 0 int 64", "out k 1 int 0", "out k 0 int 62", "out k 1 int 0", "out k 0 int 60"}));
    // a repeated atom is started and ended as often as it stands there
    EXPECT_EQ(k.run(1, "list 60 60"), (Lines{"out k 1 int 127", "out k 0 int 60", "out k 1 int 127", "out k 0 int 60"}));
    EXPECT_EQ(k.run(0, "int 60"), (Lines{"out k 1 int 0", "out k 0 int 60", "out k 1 int 0", "out k 0 int 60"}));
}

// -------------------------------------------------------------- Pitchwarden

TEST(OpenCasesPitchwarden, ACountStopsAtTheTopOfItsRangeAndNoteOnsStillPass) {
    Box w("w", "Pitchwarden");
    auto *x = static_cast<t_pitchwarden *>(w.p.instance("w"));
    x->noteCounts[60] = INT32_MAX - 1;
    EXPECT_EQ(w.run(0, "list 60 100"), Lines{"out w 0 list 60 100"});
    EXPECT_EQ(w.run(0, "list 60 100"), Lines{"out w 0 list 60 100"});
    EXPECT_EQ(x->noteCounts[60], INT32_MAX);
    EXPECT_EQ(w.run(0, "list 60 0"), Lines{});
    EXPECT_EQ(x->noteCounts[60], INT32_MAX - 1);
}

// --------------------------------------------------------------- Evolvarium

struct Evolvarium : Box {
    Evolvarium() : Box("e", "Evolvarium") {
        run(0, "Generate");
    }
    std::string sol(long i) {
        p.send(name, 0, "GetSol " + std::to_string(i));
        for (const auto &line : p.takeLines())
            if (line.rfind("out e 0 list ", 0) == 0) return line;
        return "";
    }
};

bool posted(const Lines &lines, const std::string &text) {
    return std::find(lines.begin(), lines.end(), "post " + text) != lines.end();
}

TEST(OpenCasesEvolvarium, ASolutionIndexAbove1023IsRefused) {
    Evolvarium e;
    EXPECT_EQ(e.run(0, "SetSol current 1024 PlayModule::Rating 1.0"),
              (Lines{"post setSol", "post solIdx 1024", "post solIdx 1024 out of range (at most 1023)"}));
    EXPECT_EQ(e.sol(10), "out e 0 list PlayModule:DataInput[1]:ThreshTime 30 &");  // still ten solutions
    Lines grown = e.run(0, "SetSol current 1023 PlayModule::Rating 1.0");
    EXPECT_TRUE(posted(grown, "solIdx >= x->solsLen (solsLen 10)"));
    EXPECT_EQ(valueAfter(e.sol(1023), "PlayModule:Rating"), "1.0");
}

TEST(OpenCasesEvolvarium, ListLengthsAbove4096AreTakenAs4096) {
    Evolvarium e;
    e.run(0, "SetSol current 0 PlayModule::PatternGen[0]::RythmLen 100000 PlayModule::PatternGen[0]::Duplicates 5000 "
             "PlayModule::PatternGen[0]::Rythm 1 2 3");
    std::string s = e.sol(0);
    EXPECT_EQ(valueAfter(s, "PlayModule:PatternGen[0]:RythmLen"), "4096");
    EXPECT_EQ(valueAfter(s, "PlayModule:PatternGen[0]:Duplicates"), "4096");
    EXPECT_NE(s.find("PlayModule:PatternGen[0]:Rythm 1 2 3 0 0 "), std::string::npos);
}

TEST(OpenCasesEvolvarium, ACurrentIndexOutsideThePopulationInCreationIsSolutionZero) {
    Evolvarium e;
    std::string flags = "SetSol current 0";
    for (int i = 0; i < 12; ++i)
        flags += " PlayModule::EnableModule[" + std::to_string(i) + "] " + (i < 5 ? "1" : "0");
    e.run(0, flags);
    for (const char *generate : {"Generate current 99", "Generate current -1", "Generate"}) {
        e.run(0, generate);
        for (long s = 0; s < 10; ++s) {
            std::string sol = e.sol(s);
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(valueAfter(sol, "PlayModule:EnableModule[" + std::to_string(i) + "]"), i < 5 ? "1" : "0")
                    << generate << ", solution " << s << ", module " << i;
        }
    }
}

TEST(OpenCasesEvolvarium, WithoutRatingsACurrentIndexOutsideThePopulationBreedsFromSolutionZero) {
    Evolvarium e;
    Lines lines = e.run(0, "NextGen current 99");
    Lines parents;
    for (const auto &l : lines)
        if (l.rfind("post Mutate Sol ", 0) == 0) parents.push_back(l);
    EXPECT_EQ(parents, Lines(10, "post Mutate Sol 0"));
    EXPECT_TRUE(posted(lines, "Done nextGen()"));
}

// A module stored with values no generated module has: sequence length 0,
// K above 4, a rhythm without onsets, no duplicates.
const char *kOddModule =
    "SetSol current 0 PlayModule::EnableModule[0] 1 PlayModule::PatternGen[0]::PatLen 16 "
    "PlayModule::PatternGen[0]::SeqLen 0 PlayModule::PatternGen[0]::K 4.5 PlayModule::PatternGen[0]::KIncrement 0.125 "
    "PlayModule::PatternGen[0]::X0 0.3 PlayModule::PatternGen[0]::NMult 1 PlayModule::PatternGen[0]::Mult 10.0 "
    "PlayModule::NoteTrigger[0]::TriggerType 1 PlayModule::PatternGen[0]::RythmLen 8 "
    "PlayModule::PatternGen[0]::Rythm 0 0 0 0 0 0 0 0";

TEST(OpenCasesEvolvarium, StoredValuesOutsideTheGeneratedRangesBreedWithoutFault) {
    Evolvarium e;
    e.run(0, kOddModule);
    // rate 0: only the steps that always run act. The zero-width K step
    // brings K just inside [3, 4); the K increment stays as stored.
    EXPECT_TRUE(posted(e.run(0, "NextGen MutationRate 0.0 current 0"), "Done nextGen()"));
    EXPECT_EQ(valueAfter(e.sol(0), "PlayModule:PatternGen[0]:K"), "4.5");  // child 0 is an exact copy
    for (long s = 1; s < 10; ++s) {
        std::string sol = e.sol(s);
        EXPECT_EQ(valueAfter(sol, "PlayModule:PatternGen[0]:K"), "3.9999999999999996") << s;
        EXPECT_EQ(valueAfter(sol, "PlayModule:PatternGen[0]:KIncrement"), "0.125") << s;
        EXPECT_EQ(valueAfter(sol, "PlayModule:PatternGen[0]:Rythm"), "0") << s;
    }
    e.run(0, kOddModule);
    EXPECT_TRUE(posted(e.run(0, "NextGen MutationRate 1.0 current 0"), "Done nextGen()"));
}

TEST(OpenCasesEvolvarium, BreedingThatWouldMeasureHugePatternsIsRefusedAndThePopulationStays) {
    Evolvarium e;
    // every module's pattern ignores x0 (K 0) and costs four million map steps
    std::string huge = "SetSol current 0";
    for (int i = 0; i < 12; ++i) {
        std::string m = "PlayModule::PatternGen[" + std::to_string(i) + "]::";
        huge += " PlayModule::EnableModule[" + std::to_string(i) + "] 1 " + m + "PatLen 2 " + m + "SeqLen 1 " + m +
                "SeqStart 2000000 " + m + "K 0.0 " + m + "X0 0.3 " + m + "NMult 1 " + m + "Mult 10.0";
    }
    e.run(0, huge);
    std::vector<std::string> before;
    for (long s = 0; s < 10; ++s) before.push_back(e.sol(s));
    Lines lines = e.run(0, "NextGen MutationRate 0.0 current 0");
    EXPECT_TRUE(posted(lines, "NextGen refused: measuring the patterns needs more than 268435456 steps (population unchanged)"));
    EXPECT_TRUE(posted(lines, "Done nextGen()"));
    for (long s = 0; s < 10; ++s) EXPECT_EQ(e.sol(s), before[static_cast<size_t>(s)]) << s;
}

// The cases inside the breeding code, on its functions directly.

TEST(OpenCasesBreeding, ABoundedStepThatCannotLeaveItsStartEndsJustInsideTheWindow) {
    jit_rand_setseed(1);
    EXPECT_EQ(stepWithin(4.5, 0.0, 4.0, 3.0), std::nextafter(4.0, 3.0));    // zero width, start above
    EXPECT_EQ(stepWithin(3.0, 0.0, 4.0, 3.0), std::nextafter(3.0, 4.0));    // zero width at the bound
    EXPECT_EQ(warpStepWithin(7.0, 0.0, 4.0, 3.0, -6.5), std::nextafter(4.0, 3.0));
    EXPECT_EQ(stepWithin(0.5, 0.25, 1.0, 1.0), 1.0);  // an empty window gives its low end
    EXPECT_EQ(stepWithin(0.5, 0.25, 0.0, 1.0), 1.0);
}

TEST(OpenCasesBreeding, ARandomIntegerIsAlwaysInItsRange) {
    jit_rand_setseed(7);
    for (int i = 0; i < 20000; ++i) {
        int32_t n = 1 + i % 37;
        int32_t v = randInt(n);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, n);
    }
}

// (the two sweeps that read only the first duplicate; the other searches
// measure every duplicate, and with none there is no pattern to measure)
TEST(OpenCasesBreeding, AModuleWithoutDuplicatesIsMeasuredFromOffsetAndTranspositionZero) {
    t_modvar none{};
    none.patLen = 32;
    none.seqLen = 16;
    none.seqStart = 5;
    none.nMult = 1;
    none.k = 3.75;
    none.x0 = 0.3;
    none.kIncrement = 0.002;
    none.mult = 10.0;
    none.kIncMult = 1.0;
    t_modvar one = none;
    double offset = 0.0, transposition = 0.0;
    one.duplicates = 1;
    one.dupX0 = &offset;
    one.dupTrans = &transposition;
    EXPECT_EQ(fitKIncMult(&none, nullptr), fitKIncMult(&one, nullptr));
    EXPECT_EQ(fitX0Mult(&none, nullptr), fitX0Mult(&one, nullptr));
    EXPECT_EQ(none.duplicates, 0);
}

}  // namespace
