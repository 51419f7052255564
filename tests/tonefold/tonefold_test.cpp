// The Tonefold object in a patch: what it stores, what it sends and posts.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "lists.h"
#include "patch.h"
#include "patch_fixture.h"
#include "tonefold.h"

using testing_support::Lines;
using tftest::kChromatic;
using tftest::kMajor;
using tftest::kTriad;

namespace {

// Drives one Tonefold box through messages and checks both the lines that come out and the fields
// of its struct. A list is stored by inlet and answered with an "out" line, so the stored state
// builds up within a test and the order of sends matters. Until pattern, keys and both scales are
// stored, the answer holds 20 for each pattern value. Ints on inlets 4 and 5 change settings
// silently, so a later list is needed to see their effect.
const std::string kPattern = "list 0 2 5 3 7 1 4 6";

class TonefoldObject : public testing_support::BoxTest<t_tonefold, "Tonefold", "tf"> {
protected:
    void SetUp() override {
        BoxTest::SetUp();
        // A copy, so that the erase below leaves the fixture's own record of the creation lines
        // alone.
        Lines lines = created;
        // the class posts its line on the first load of the process only
        std::erase(lines, std::string("post Tonefold object loaded..."));
        // Two spaces follow "post" because the posted text itself starts with one. A failed ASSERT
        // in SetUp also keeps the test body from running.
        ASSERT_EQ(lines, Lines{"post  new Tonefold object instance added to patch..."});
    }
    t_tonefold *tf() { return x(); }
    Lines sendList(long inlet, const tftest::Ints &values) { return send(inlet, "list", tftest::toAtoms(values)); }
    // Major main scale, triad sub scale, seven steps per octave.
    void loadMajorTriad() {
        // An int here sends nothing, but the two lists below both trigger an answer, which is
        // dropped.
        send(4, "int 7");
        sendList(2, kMajor);
        sendList(3, kTriad);
    }
};

TEST_F(TonefoldObject, StartsWithDefaults) {
    // Five proxies plus the box's own leftmost inlet.
    EXPECT_EQ(p.inletCount("tf"), 6);
    EXPECT_EQ(p.outletCount("tf"), 1);
    EXPECT_EQ(tf()->scaleSize, 12);
    EXPECT_EQ(tf()->octaveRange, 1);
    EXPECT_EQ(tf()->chromatic, 0);
    EXPECT_EQ(tf()->pattern, nullptr);
    EXPECT_EQ(tf()->patternLen, 0);
    EXPECT_EQ(tf()->keys, nullptr);
    EXPECT_EQ(tf()->mainScale, nullptr);
    EXPECT_EQ(tf()->subScale, nullptr);
}

TEST_F(TonefoldObject, SendsAnEmptyListBeforeAnyPattern) {
    // The answer has one note per pattern value, so with no pattern it is an empty list whatever
    // else is stored. Inlets 4 and 5 store nothing from a list but still answer.
    for (long inlet : {1, 3, 4, 5}) EXPECT_EQ(send(inlet, "list 60"), Lines{"out tf 0 list"}) << inlet;
    EXPECT_EQ(send(2, "list 0 0 2"), (Lines{"post NON CHROMATIC", "out tf 0 list"}));
}

TEST_F(TonefoldObject, Sends20sWhileDataIsMissing) {
    EXPECT_EQ(send(0, "list 1 2 3 4 5"), Lines{"out tf 0 list 20 20 20 20 20"});
    EXPECT_EQ(send(1, "list 60"), Lines{"out tf 0 list 20 20 20 20 20"});
    EXPECT_EQ(sendList(2, kMajor), (Lines{"post NON CHROMATIC", "out tf 0 list 20 20 20 20 20"}));
    // Only the sub scale is missing now; the list on inlet 4 merely asks for the answer again.
    EXPECT_EQ(send(4, "list"), Lines{"out tf 0 list 20 20 20 20 20"});
    // an empty list counts as missing data too
    sendList(3, kTriad);
    // The empty list leaves the keys array allocated and sets keysLen to 0, so the check on the
    // length, not the one on the pointer, has to catch this.
    EXPECT_EQ(send(1, "list"), Lines{"out tf 0 list 20 20 20 20 20"});
}

TEST_F(TonefoldObject, FitsThePatternOntoScalesAndKeys) {
    loadMajorTriad();
    send(0, kPattern);
    // Put in order of the pattern values 0 ... 7, these notes are 60 60 64 64 67 67 72 72: steps
    // of the major scale drawn to triad notes.
    EXPECT_EQ(send(1, "list 60"), Lines{"out tf 0 list 60 64 67 64 72 60 67 72"});
    // The second key lies 7 above the first: 64 and 67 become 71 and 74, while 60 and 72 stay.
    EXPECT_EQ(send(1, "list 60 67"), Lines{"out tf 0 list 60 71 74 71 72 60 74 72"});
    // The triad moves along the main scale, not by a fixed interval: 64 becomes 65, where a plain
    // shift by 2 would give 66.
    EXPECT_EQ(send(1, "int 62"), Lines{"out tf 0 list 62 65 69 65 74 62 69 74"});
    // kMajor ends at 9 * 12 + 11 = 119, so key 120 lies beyond it. The notes read 20 although no
    // list is missing.
    EXPECT_EQ(send(1, "int 120"), Lines{"out tf 0 list 20 20 20 20 20 20 20 20"});
    // The int replaces the whole pattern as a one-value list; key 120 is still held, hence the 20.
    EXPECT_EQ(send(0, "int 7"), Lines{"out tf 0 list 20"});
    EXPECT_EQ(tf()->patternLen, 1);
}

// The fitting reads integers: the object reads a float truncated, a symbol
// or NaN as 0.
TEST_F(TonefoldObject, ReadsFloatAndSymbolAtomsAsIntegers) {
    loadMajorTriad();
    send(1, "list 60.7");
    EXPECT_EQ(send(0, "list 2.9 x nan"), (Lines{"out tf 0 list 64 60 60"}));  // as the pattern 2, 0, 0
}

// scaleSize stays at its default 12, as loadMajorTriad is not called. That alone makes the major
// result differ from the 60 71 74 ... that the same lists and keys give with size 7.
TEST_F(TonefoldObject, FollowsTheChromaticModeOfTheMainScale) {
    send(0, kPattern);
    send(1, "list 60 67");
    sendList(3, kTriad);
    EXPECT_EQ(sendList(2, kChromatic), (Lines{"post CROMATIC", "out tf 0 list 60 60 76 64 76 60 64 76"}));
    EXPECT_EQ(tf()->chromatic, 1);
    // the same lists along a major main scale: both keys move it on the main scale
    EXPECT_EQ(sendList(2, kMajor), (Lines{"post NON CHROMATIC", "out tf 0 list 103 107 20 107 20 103 20 20"}));
    EXPECT_EQ(tf()->chromatic, 0);
}

struct ModeCase {
    std::string name;  // the test's name: the list itself is no identifier
    std::string list;
    int32_t chromatic;
};

// what gtest shows of a case, instead of its bytes
void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.list; }

class ChromaticTest : public TonefoldObject, public testing::WithParamInterface<ModeCase> {};

TEST_P(ChromaticTest, PostsTheModeOfEveryMainScale) {
    const ModeCase &c = GetParam();
    // The second pass sends the same list to an object that already has a mode, so a result that
    // depended on earlier state would show.
    for (int twice = 0; twice < 2; ++twice) {
        const Lines lines = send(2, c.list);
        ASSERT_FALSE(lines.empty());
        // The mode is posted before the answer is sent, so it is the first line.
        EXPECT_EQ(lines[0], c.chromatic ? "post CROMATIC" : "post NON CHROMATIC");
        EXPECT_EQ(tf()->chromatic, c.chromatic);
    }
}

// Four notes a semitone apart need three steps in a row, all within atoms 0 ... 15. With 40 at
// atom 12 the run ends at atom 15 and counts; with 40 at atom 13 only two steps fit. The last case
// needs the full 64-bit values: saturated to 32 bits, its four lowest notes would be equal and
// show no run.
INSTANTIATE_TEST_SUITE_P(
    Tonefold, ChromaticTest,
    testing::Values(ModeCase{"Chromatic", "list 0 0 1 2 3", 1},
                    ModeCase{"Major", "list 0 0 2 4 5 7 9 11 12", 0},
                    ModeCase{"HeaderOnly", "list 0", 0},                           // no step to test
                    ModeCase{"RunFromTheHeader", "list 5 6 7 8", 1},               // the header takes part
                    ModeCase{"RunsOfTwo", "list 0 1 2 0 1 2 0 1 2", 0},            // runs of two only
                    ModeCase{"FloatsReadAsIntegers", "list 1.0 2.5 3 4", 1},       // read as integers
                    ModeCase{"RunInAtoms12To15", "list 0 0 0 0 0 0 0 0 0 0 0 0 40 41 42 43", 1},
                    ModeCase{"FourthOfTheRunIsAtom16", "list 0 0 0 0 0 0 0 0 0 0 0 0 0 40 41 42 43", 0},
                    ModeCase{"NoOverflowAtTheLimit",
                             "list 9223372036854775807 -9223372036854775808 -9223372036854775807 "
                             "-9223372036854775806 -9223372036854775805",
                             1}),
    [](const testing::TestParamInfo<ModeCase> &info) { return info.param.name; });

TEST_F(TonefoldObject, IntsSetTheSettingsWithoutSending) {
    // The rows run in order on one object and list both settings after each message, so a row
    // carries over what earlier ones set: octaveRange stays 3 through the inlet 4 rows. Octave
    // range is held to 1 ... 6, whereas scale size is only saturated to 32 bits and may be 0 or
    // negative.
    struct {
        long inlet;
        std::string message;
        int32_t scaleSize, octaveRange;
    } cases[] = {
        {5, "int 0", 12, 1},  {5, "int 9", 12, 6}, {5, "int -4", 12, 1}, {5, "int 3", 12, 3},
        {4, "int 0", 0, 3},   {4, "int -5", -5, 3}, {4, "int 9999999999", 2147483647, 3},
        {5, "float 4.9", 2147483647, 4},  // a float reaches the int handler truncated
    };
    send(0, kPattern);
    for (const auto &c : cases) {
        EXPECT_EQ(send(c.inlet, c.message), Lines{}) << c.message;
        EXPECT_EQ(tf()->scaleSize, c.scaleSize) << c.message;
        EXPECT_EQ(tf()->octaveRange, c.octaveRange) << c.message;
    }
}

// On inlets 0 and 1 an int stands for a one-value list; here it is dropped with no store and no
// answer.
TEST_F(TonefoldObject, IgnoresIntsOnTheScaleInlets) {
    send(0, kPattern);
    EXPECT_EQ(send(2, "int 5"), Lines{});
    EXPECT_EQ(send(3, "int 5"), Lines{});
    EXPECT_EQ(tf()->mainScale, nullptr);
    EXPECT_EQ(tf()->subScale, nullptr);
}

TEST_F(TonefoldObject, ListsOnTheSettingInletsOnlySendAgain) {
    loadMajorTriad();
    send(0, kPattern);
    send(1, "int 60");
    EXPECT_EQ(send(4, "list 12"), Lines{"out tf 0 list 60 64 67 64 72 60 67 72"});
    EXPECT_EQ(send(5, "list 3"), Lines{"out tf 0 list 60 64 67 64 72 60 67 72"});
    EXPECT_EQ(tf()->scaleSize, 7);
    EXPECT_EQ(tf()->octaveRange, 1);
    EXPECT_EQ(tf()->patternLen, 8);
}

TEST_F(TonefoldObject, OctaveRangeFoldsKeyOffsets) {
    loadMajorTriad();
    send(0, kPattern);
    // Key 72 lies 12 above the first key. With range 1 that offset folds to 0 and 67 stays 67;
    // with range 2 it is kept, giving 79.
    EXPECT_EQ(send(1, "list 60 67 72"), Lines{"out tf 0 list 60 71 67 71 72 60 67 72"});
    send(5, "int 2");
    EXPECT_EQ(send(1, "list 60 67 72"), Lines{"out tf 0 list 60 71 79 71 72 60 79 72"});
}

TEST_F(TonefoldObject, StoresListsAsIntegersReadOnceOnArrival) {
    send(0, "list 2.9 foo 3 -7.5 1e12");
    // Must stop the test on a mismatch, since the next check reads five values through the raw
    // pointer.
    ASSERT_EQ(tf()->patternLen, 5);
    EXPECT_EQ(std::vector<int32_t>(tf()->pattern, tf()->pattern + 5),
              (std::vector<int32_t>{2, 0, 3, -7, std::numeric_limits<int32_t>::max()}));
    send(0, "list 2.9 foo 3");
    loadMajorTriad();
    EXPECT_EQ(send(1, "int 60"), Lines{"out tf 0 list 64 60 67"});
}

TEST_F(TonefoldObject, KeepsTheArrayForShorterLists) {
    send(0, "list 1 2 3 4 5 6");
    // Good for comparing only until the ten-value list below, which frees this array.
    const int32_t *first = tf()->pattern;
    send(0, "list 9 8");
    EXPECT_EQ(tf()->pattern, first);
    EXPECT_EQ(tf()->patternLen, 2);
    EXPECT_EQ(tf()->pattern[0], 9);
    EXPECT_EQ(send(0, "list"), Lines{"out tf 0 list"});
    EXPECT_EQ(tf()->pattern, first);
    // the count is the only size kept: any list longer than it gets a new array
    EXPECT_EQ(send(0, "list 1 2 3 4 5 6 7 8 9 10"), Lines{"out tf 0 list 20 20 20 20 20 20 20 20 20 20"});
    EXPECT_EQ(tf()->patternLen, 10);
    EXPECT_EQ(tf()->pattern[9], 10);
}

TEST_F(TonefoldObject, RefusesListsLongerThanAMessageCarries) {
    loadMajorTriad();
    send(1, "int 60");
    send(0, "list 1 2");
    // One atom over the limit. The answer's count is passed as a short, which ends at 32767, so a
    // longer pattern could not be sent.
    tftest::Ints tooLong(TONEFOLD_MAX_LIST + 1, 3);
    for (long inlet : {0, 1, 2, 3}) {
        EXPECT_EQ(sendList(inlet, tooLong),
                  Lines{"post Tonefold: list of 32768 atoms on inlet " + std::to_string(inlet) + " refused (at most 32767)"});
    }
    // The refusal comes before any storing, so the old lengths hold, and no mode or answer line
    // appears above.
    EXPECT_EQ(tf()->patternLen, 2);
    EXPECT_EQ(tf()->keysLen, 1);
    EXPECT_EQ(tf()->mainScaleLen, 71);
    EXPECT_EQ(tf()->subScaleLen, 31);

    tftest::Ints longest(TONEFOLD_MAX_LIST);
    for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<int64_t>(i % 97);
    const Lines lines = sendList(0, longest);
    ASSERT_EQ(lines.size(), 1u);
    // "out tf 0 list" has 3 spaces and each note adds one more.
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ' '), 3 + TONEFOLD_MAX_LIST);
}

TEST_F(TonefoldObject, AnswersAssist) {
    const char *inlets[] = {"Inlet 0: Pattern sequence (list)", "Inlet 1: Keys held down (list)",
                            "Inlet 2: Main scale (list)",       "Inlet 3: Sub scale (list)",
                            "Inlet 4: Set scale size",          "Inlet 5: Set max octave Range"};
    for (long i = 0; i < 6; ++i) EXPECT_EQ(p.assist("tf", false, i), inlets[i]);
    EXPECT_EQ(p.assist("tf", true, 0), "Output adjusted note pattern");
}

TEST_F(TonefoldObject, AnswersNothingForInletsItDoesNotHave) {
    for (long index : {6L, -1L, 100L}) EXPECT_EQ(p.assist("tf", false, index), "") << index;
    // every outlet reads the same
    EXPECT_EQ(p.assist("tf", true, 7), "Output adjusted note pattern");
}

TEST_F(TonefoldObject, ReleasesEverythingItStored) {
    loadMajorTriad();
    send(0, kPattern);
    send(1, "list 60 64");
    p.free("tf");
    EXPECT_FALSE(p.has("tf"));
    EXPECT_EQ(p.takeLines(), Lines{});
    // a fresh instance after a free starts from the defaults
    p.create("tf2", "Tonefold");
    p.send("tf2", 0, "int 4");
    // Creation lines may come first, so only the last line is compared. One value from the int,
    // and no keys or scales: a single 20.
    EXPECT_EQ(p.takeLines().back(), "out tf2 0 list 20");
}

TEST_F(TonefoldObject, DoesNotUnderstandOtherMessages) {
    EXPECT_EQ(send(0, "bang"), Lines{"error tf: doesn't understand \"bang\""});
}

}  // namespace
