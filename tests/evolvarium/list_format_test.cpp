// The solution list format: exact atom lists out, names and runs read back.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "list_format.h"
#include "patch.h"
#include "scales.h"

using evo_test::Sol;

namespace {

// Checks that solutions are written as exact atom lists and that messages are read back into
// module fields. solToList and modToList append to arr, while read() parses script text and passes
// it to listToSol. The two directions use different names: the output has single colons and the
// input has double ones, so output must be converted before it can be read. SetUp builds the
// global scaleCatalogue, which the scale lookup needs, and then empties the captured console
// lines, so that later checks see just what the test itself caused.
class EvolvariumList : public ::testing::Test {
protected:
    void SetUp() override {
        buildScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);
        patch.takeLines();
        arr = atomarray_new(0, nullptr);
    }
    // Releases the array that SetUp makes for each test, so a test may append to arr without
    // clearing it first.
    void TearDown() override { object_free(arr); }

    // Reads `message` (script tokens) into module i of a fresh solution.
    void read(Sol &sol, const std::string &message) {
        host::Atoms atoms = host::parseAtoms(message);
        listToSol(&sol.s, static_cast<long>(atoms.size()), atoms.data());
    }

    host::Patch patch;  // collects the console lines
    t_atomarray *arr = nullptr;
};

// Leaves scaleSplit, retrigger and keyboardTrans untouched, so in a zero-filled module they are
// written as 0. Most other fields have a nonzero value, which makes a missing or swapped group
// visible.
void fillExample(t_modvar &m) {
    m.lockModule = 1;
    m.beatLen = 4;
    m.inputType = 3;
    m.threshTime = 30;
    m.stepNoSplit = 2;
    m.patLen = 12;
    m.seqLen = 5;
    m.seqStart = 9;
    m.nMult = 2;
    m.x0 = 0.25;
    m.kIncrement = 0.5;
    m.k = 3.75;
    m.mult = 10.5;
    // The setters also store the lengths, here rythmLen 3 and duplicates 2, and release earlier
    // buffers.
    evo_test::setRythm(m, {1, 0, 2});
    evo_test::setDups(m, {0.0, -0.125}, {0.0, 3.0});
    m.triggerType = 1;
    m.noteDuration = 45;
    m.chordSize = 2;
    m.enforceTiming = 1;
    m.enforcedLen = 8;
    m.octaveRange = 3;
    m.startPoint = 5;
    m.enableModule = 1;
    // Bits 0, 1 and 12. Writing repeats bits 0 to 11 over three octaves, so this becomes the notes
    // 0, 1, 12, 13, 24 and 25.
    m.subScale = 0x1003;
    m.mainScale = 0x1091;
}

// Each of the two groups is a name, a value and a closing "&".
TEST_F(EvolvariumList, SolutionWithoutModulesIsSixAtoms) {
    Sol sol(0);
    sol.s.rating = 0.5;
    sol.s.tempo = 4;
    solToList(&sol.s, arr);
    EXPECT_EQ(evo_test::text(arr), "PlayModule:Rating 0.5 & TempoPanel:Tempo 4 &");
}

TEST_F(EvolvariumList, ModuleGroupsInOrder) {
    Sol sol(3);
    fillExample(sol[2]);
    // The index is passed apart from the record and appears only in the names, so it has to match
    // the position of the module.
    modToList(&sol[2], 2, arr);
    EXPECT_EQ(evo_test::text(arr),
              "PlayModule:LockModule[2] 1 & PlayModule:BeatLen[2] 4 & PlayModule:InputType[2] 3 & "
              "PlayModule:DataInput[2]:ThreshTime 30 & PlayModule:DataInput[2]:ScaleSplit 0 & "
              "PlayModule:DataInput[2]:StepNoSplit 2 & PlayModule:PatternGen[2]:PatLen 12 & "
              "PlayModule:PatternGen[2]:SeqLen 5 & PlayModule:PatternGen[2]:SeqStart 9 & "
              "PlayModule:PatternGen[2]:NMult 2 & PlayModule:PatternGen[2]:Duplicates 2 & "
              "PlayModule:PatternGen[2]:X0 0.25 & PlayModule:PatternGen[2]:KIncrement 0.5 & "
              "PlayModule:PatternGen[2]:K 3.75 & PlayModule:PatternGen[2]:Mult 10.5 & "
              "PlayModule:PatternGen[2]:RythmLen 3 & PlayModule:PatternGen[2]:Rythm 1 0 2 & "
              "PlayModule:PatternGen[2]:DupX0 0.0 -0.125 & PlayModule:PatternGen[2]:DupTrans 0.0 3.0 & "
              "PlayModule:NoteTrigger[2]:TriggerType 1 & PlayModule:NoteTrigger[2]:Retrigger 0 & "
              "PlayModule:NoteTrigger[2]:NoteDuration 45 & PlayModule:NoteTrigger[2]:ChordSize 2 & "
              "PlayModule:NoteTrigger[2]:EnforceTiming 1 & PlayModule:NoteTrigger[2]:EnforcedLen 8 & "
              "PlayModule:NoteTrigger[2]:OctaveRange 3 & PlayModule:NoteTrigger[2]:StartPoint 5 & "
              "PlayModule:NoteTrigger[2]:KeyboardTrans 0 & PlayModule:EnableModule[2] 1 & "
              "PlayModule:NoteTrigger[2]:SubScale:Scale 0 100 1 100 12 100 13 100 24 100 25 100 & "
              "PlayModule:MainScale[2]:Scale 0 100 4 100 7 100 12 100 16 100 19 100 24 100 28 100 31 100 & "
              "PlayModule:PatternGen[2]:Banger 1 &");
    // An empty module takes 91 atoms. Added to these are three rhythm values, two lists of two
    // duplicates, and six atoms for each scale note: three octaves, each with a velocity. Two
    // notes in the sub scale and three in the main scale bring the total to 128.
    EXPECT_EQ(atomarray_getsize(arr), 91 + 3 + 2 * 2 + 6 * 2 + 6 * 3);
}

TEST_F(EvolvariumList, EmptyModuleIsNinetyOneAtomsWithBareListGroups) {
    Sol sol(1);
    modToList(&sol[0], 0, arr);
    // There are 32 groups: 27 have a name, one value and "&", which makes 81 atoms, and the five
    // empty lists have just a name and "&", which makes 10.
    EXPECT_EQ(atomarray_getsize(arr), 91);
    std::string t = evo_test::text(arr);
    for (const char *bare : {"PlayModule:PatternGen[0]:Rythm &", "PlayModule:PatternGen[0]:DupX0 &",
                             "PlayModule:PatternGen[0]:DupTrans &", "PlayModule:NoteTrigger[0]:SubScale:Scale &",
                             "PlayModule:MainScale[0]:Scale &"})
        EXPECT_NE(t.find(bare), std::string::npos) << bare;
}

TEST_F(EvolvariumList, ScaleIsReadFromTheMiddleOctave) {
    // Reading starts at the first note of 12 or more and stops at 24. Each note sets bit note -
    // 12, and bit 12 copies bit 0: 12, 16 and 19 give 0x91 and then 0x1091, which is the posted
    // 4241. Notes that stay below 12 give 0, and a last note without a velocity still counts. An
    // index and shift of -1 mean that the catalogue has no match.
    struct Case {
        const char *pairs;
        int32_t mask;
        std::vector<std::string> lines;  // of the catalogue match
    } cases[] = {
        {"0 100 4 100 7 100 12 100 16 100 19 100 24 100 28 100 31 100", 0x1091,
         {"post Scale 4241", "post Idx -1", "post Shift -1"}},
        {"0 100 2 100 4 100 5 100 7 100 9 100 11 100 12 100 14 100 16 100 17 100 19 100 21 100 23 100 24 100",
         0x1AB5, {"post Scale 6837", "post Idx 3", "post Shift 1"}},
        // the chromatic scale fits catalogue entry 0 at shift 0 as it stands
        {"12 1 13 1 14 1 15 1 16 1 17 1 18 1 19 1 20 1 21 1 22 1 23 1", 0x1FFF, {}},
        {"0 100 4 100 7 100", 0, {"post Scale 0", "post Idx -1", "post Shift -1"}},
        // below 12 after the start, a note wraps round the 32 bits
        {"12 100 -9 100 16 100", 0x1811, {"post Scale 6161", "post Idx -1", "post Shift -1"}},
        // the velocity is not looked at; a note that is not an integer ends the run
        {"12 100 13 2.0 14 100", 0x1007, {"post Scale 4103", "post Idx -1", "post Shift -1"}},
        {"12 100 13.0 100 14 100", 0x1001, {"post Scale 4097", "post Idx -1", "post Shift -1"}},
        {"12 100 19 100 24 100 14 100", 0x1081, {"post Scale 4225", "post Idx -1", "post Shift -1"}},
        {"5 100 12", 0x1001, {"post Scale 4097", "post Idx -1", "post Shift -1"}},
    };
    for (const auto &c : cases) {
        Sol sol(1);
        read(sol, std::string("PlayModule::MainScale[0]::Scale ") + c.pairs);
        EXPECT_EQ(sol[0].mainScale, c.mask) << c.pairs;
        // Taking the lines also empties the collection, so each case is compared with its own
        // lines alone.
        EXPECT_EQ(patch.takeLines(), c.lines) << c.pairs;
    }
}

TEST_F(EvolvariumList, MatchedScaleKeepsItsCatalogueReference) {
    Sol sol(1);
    // The run begins at 14 and the root 12 comes last. The result is the same mask as for
    // ascending notes, since each note just sets its bit.
    read(sol, "PlayModule::NoteTrigger[0]::SubScale::Scale 14 100 16 100 17 100 19 100 21 100 23 100 12 100");
    EXPECT_EQ(sol[0].subScale, 0x1AB5);
    EXPECT_EQ(sol[0].subScaleIdx, 3);
    EXPECT_EQ(sol[0].subScaleShift, 1);
    EXPECT_EQ(sol[0].mainScale, 0);  // not named: stays 0, no lookup
    EXPECT_EQ(sol[0].mainScaleIdx, 0);
}

TEST_F(EvolvariumList, RunsTakeTheLengthsOfTheSameMessage) {
    // The sizes of the vectors are also the expected lengths. The length named in the message
    // decides: missing values become 0, surplus ones are dropped, and without a positive length a
    // run gives no buffer. One length serves both dupX0 and dupTrans, so naming either run leaves
    // the other filled with zeros.
    struct Case {
        const char *message;
        std::vector<int32_t> rythm;
        std::vector<double> dupX0, dupTrans;
    } cases[] = {
        {"PlayModule::PatternGen[0]::Rythm 1 0 1 & PlayModule::PatternGen[0]::RythmLen 5", {1, 0, 1, 0, 0}, {}, {}},
        // runs take numbers of either type (a host sends whole floats as ints);
        // a float in an int list is truncated toward zero; a symbol ends a run
        {"PlayModule::PatternGen[0]::RythmLen 3 PlayModule::PatternGen[0]::Rythm 1 2.9 1", {1, 2, 1}, {}, {}},
        {"PlayModule::PatternGen[0]::RythmLen 3 PlayModule::PatternGen[0]::Rythm 1 -2.5 & 1", {1, -2, 0}, {}, {}},
        {"PlayModule::PatternGen[0]::RythmLen 2 PlayModule::PatternGen[0]::Rythm 4 5 6 7", {4, 5}, {}, {}},
        {"PlayModule::PatternGen[0]::RythmLen 2", {0, 0}, {}, {}},
        {"PlayModule::PatternGen[0]::Rythm 1 1 1", {}, {}, {}},
        {"PlayModule::PatternGen[0]::Duplicates 2 PlayModule::PatternGen[0]::DupTrans 2.0 3.0", {}, {0, 0}, {2, 3}},
        {"PlayModule::PatternGen[0]::Duplicates 2 PlayModule::PatternGen[0]::DupTrans 2 3 4", {}, {0, 0}, {2, 3}},
        {"PlayModule::PatternGen[0]::Duplicates 3 PlayModule::PatternGen[0]::DupX0 0 0.25 1 0.5", {}, {0, 0.25, 1},
         {0, 0, 0}},
        {"PlayModule::PatternGen[0]::Duplicates -4 PlayModule::PatternGen[0]::DupX0 0.5", {}, {}, {}},
        {"PlayModule::PatternGen[0]::RythmLen -1 PlayModule::PatternGen[0]::Rythm 1", {}, {}, {}},
        {"PlayModule::PatternGen[0]::Duplicates 1 PlayModule::PatternGen[0]::DupTrans", {}, {0}, {0}},
    };
    for (const auto &c : cases) {
        Sol sol(1);
        read(sol, c.message);
        const t_modvar &m = sol[0];
        ASSERT_EQ(m.rythmLen, static_cast<int32_t>(c.rythm.size())) << c.message;
        for (size_t j = 0; j < c.rythm.size(); j++) EXPECT_EQ(m.rythm[j], c.rythm[j]) << c.message;
        ASSERT_EQ(m.duplicates, static_cast<int32_t>(c.dupX0.size())) << c.message;
        for (size_t j = 0; j < c.dupX0.size(); j++) {
            EXPECT_EQ(m.dupX0[j], c.dupX0[j]) << c.message;
            EXPECT_EQ(m.dupTrans[j], c.dupTrans[j]) << c.message;
        }
        // A zero length must go with a null pointer, not with an empty buffer.
        if (m.rythmLen == 0) { EXPECT_EQ(m.rythm, nullptr); }
        if (m.duplicates == 0) { EXPECT_EQ(m.dupX0, nullptr); }
    }
}

TEST_F(EvolvariumList, LongLengthsAreCapped) {
    Sol sol(1);
    read(sol, "PlayModule::PatternGen[0]::RythmLen 100000 PlayModule::PatternGen[0]::Duplicates 2147483647");
    EXPECT_EQ(sol[0].rythmLen, MAX_LIST_LEN);
    EXPECT_EQ(sol[0].duplicates, MAX_LIST_LEN);
    // Reading the last element shows that the buffers really reach the capped length and are
    // filled with zeros.
    EXPECT_EQ(sol[0].rythm[MAX_LIST_LEN - 1], 0);
    EXPECT_EQ(sol[0].dupTrans[MAX_LIST_LEN - 1], 0.0);
}

TEST_F(EvolvariumList, SingleValuesAreConvertedByType) {
    Sol sol(2);
    // The solution has modules 0 and 1, so InputType[2] belongs to none of them and must be
    // ignored. A symbol where a number is expected, as after BeatLen, gives 0.
    read(sol,
         "PlayModule::PatternGen[1]::PatLen 12.7 PlayModule::PatternGen[1]::K 3 PlayModule::BeatLen[1] foo "
         "PlayModule::PatternGen[1]::SeqLen 99999999999 PlayModule::PatternGen[1]::X0 0.125 "
         "PlayModule::PatternGen[1]::X0 0.5 PlayModule:LockModule[1] 1 PlayModule::InputType[2] 4 "
         "PlayModule::NoteTrigger[1]::ChordSize nan PlayModule::EnableModule[1]");
    const t_modvar &m = sol[1];
    EXPECT_EQ(m.patLen, 12);
    EXPECT_EQ(m.k, 3.0);
    EXPECT_EQ(m.beatLen, 0);
    EXPECT_EQ(m.seqLen, 2147483647);  // saturated to 32 bits
    EXPECT_EQ(m.x0, 0.125);           // the first occurrence counts
    EXPECT_EQ(m.lockModule, 0);       // output-form names are not read
    EXPECT_EQ(m.chordSize, 0);
    EXPECT_EQ(m.enableModule, 0);     // a name that is the last atom sets nothing
    EXPECT_EQ(sol[0].patLen, 0);
    // The message gives no value for these two multipliers, and they come out as 0.
    EXPECT_EQ(m.x0Mult, 0.0);
    EXPECT_EQ(m.kIncMult, 0.0);
}

TEST_F(EvolvariumList, RatingAndTempoOnlyWhereNamed) {
    Sol sol(1);
    // These old values tell the two rules apart: rating and tempo survive a message that does not
    // name them, while module fields are reset.
    sol.s.rating = 4.0;
    sol.s.tempo = 9;
    sol[0].patLen = 30;
    evo_test::setRythm(sol[0], {1, 1});
    read(sol, "PlayModule::PatternGen[0]::SeqLen 3");
    EXPECT_EQ(sol.s.rating, 4.0);
    EXPECT_EQ(sol.s.tempo, 9);
    EXPECT_EQ(sol[0].patLen, 0);  // every module field is rebuilt
    EXPECT_EQ(sol[0].rythmLen, 0);
    EXPECT_EQ(sol[0].seqLen, 3);
    EXPECT_TRUE(patch.takeLines().empty());

    read(sol, "TempoPanel::Tempo 6 PlayModule::Rating 2.5");
    EXPECT_EQ(sol.s.rating, 2.5);
    EXPECT_EQ(sol.s.tempo, 6);
    // Only the rating is reported on the console; the new tempo posts nothing.
    EXPECT_EQ(patch.takeLines(), std::vector<std::string>{"post solRating 2.500000"});

    read(sol, "PlayModule::Rating");  // the last atom: nothing follows
    EXPECT_EQ(sol.s.rating, 2.5);
    EXPECT_TRUE(patch.takeLines().empty());
}

TEST_F(EvolvariumList, OutputFormFedBackClearsModulesAndKeepsRatingAndTempo) {
    Sol sol(2);
    sol.s.rating = 3.5;
    sol.s.tempo = 4;
    // The solution's own mainScale is not part of the list, so it must survive the reading.
    sol.s.mainScale = 0x1AB5;
    fillExample(sol[0]);
    fillExample(sol[1]);
    solToList(&sol.s, arr);
    long ac;
    t_atom *av;
    atomarray_getatoms(arr, &ac, &av);
    // The atoms are copied out of arr, so the list being read does not depend on the array's
    // storage.
    host::Atoms copy(av, av + ac);
    listToSol(&sol.s, static_cast<long>(copy.size()), copy.data());
    EXPECT_EQ(sol.s.rating, 3.5);
    EXPECT_EQ(sol.s.tempo, 4);
    EXPECT_EQ(sol.s.mainScale, 0x1AB5);
    for (int32_t i = 0; i < 2; i++) {
        // The names with single colons match nothing, so the modules are rebuilt as if the message
        // were empty.
        EXPECT_EQ(sol[i].patLen, 0);
        EXPECT_EQ(sol[i].enableModule, 0);
        EXPECT_EQ(sol[i].rythm, nullptr);
    }
    EXPECT_TRUE(patch.takeLines().empty());
}

TEST_F(EvolvariumList, InputFormRoundTripsFieldByField) {
    Sol src(NUM_MODULES);
    src.s.rating = 0.75;
    src.s.tempo = 5;
    for (int32_t i = 0; i < NUM_MODULES; i++) {
        fillExample(src[i]);
        src[i].patLen = 10 + i;
        // For i = 0 this is 1e-17, which must come back exactly. The values travel as atoms and
        // not as printed text, so no digits are lost.
        src[i].x0 = 0.1 * i + 1e-17;
        src[i].k = 3.5 + i / 64.0;
        src[i].mainScale = 0x1AB5;
        src[i].subScale = 0x1FFF;
        // The transpositions must be whole numbers, because inputForm turns them into integers and
        // would cut off a fraction.
        evo_test::setDups(src[i], {0.0, -0.3, 0.1 * i}, {0.0, 7.0, 1.0 * (i % 8)});
    }
    solToList(&src.s, arr);
    long ac;
    t_atom *av;
    atomarray_getatoms(arr, &ac, &av);
    host::Atoms in = evo_test::inputForm(ac, av);
    Sol dst(NUM_MODULES);
    listToSol(&dst.s, static_cast<long>(in.size()), in.data());
    EXPECT_EQ(dst.s.rating, 0.75);
    EXPECT_EQ(dst.s.tempo, 5);
    for (int32_t i = 0; i < NUM_MODULES; i++) {
        evo_test::expectSameListedFields(src[i], dst[i], i);
        // The list carries just the notes, and the source never sets its index or shift. The 3 and
        // 1 therefore come from the catalogue lookup during reading.
        EXPECT_EQ(dst[i].mainScaleIdx, 3);
        EXPECT_EQ(dst[i].mainScaleShift, 1);
        EXPECT_EQ(dst[i].subScaleIdx, 0);
    }
}

TEST_F(EvolvariumList, FindingNamesAndCurrent) {
    host::Atoms a = host::parseAtoms("1 foo 2.5 current bar current 3 foo current 4");
    // "foo" stands at positions 1 and 8; the first one is returned. The search is case-sensitive.
    EXPECT_EQ(findSym(static_cast<long>(a.size()), a.data(), "foo"), 1);
    EXPECT_EQ(findSym(static_cast<long>(a.size()), a.data(), "Foo"), -1);
    EXPECT_EQ(findSym(0, nullptr, "foo"), -1);
    host::Atoms b = host::parseAtoms("PlayModule::K[3] 1 PlayModule::K[11] 2");
    EXPECT_EQ(findModParam(static_cast<long>(b.size()), b.data(), "PlayModule::K[%ld]", 11), 2);
    // Index 1 must not match K[11], so the whole name has to agree and not just its beginning.
    EXPECT_EQ(findModParam(static_cast<long>(b.size()), b.data(), "PlayModule::K[%ld]", 1), -1);

    // A "current" counts only when an integer follows. In the first case the one before "bar" is
    // passed over, the next gives 3, and the later 4 is not reached. Values too large for 32 bits
    // are saturated.
    struct Case {
        const char *atoms;
        int32_t found, idx;
    } cases[] = {
        {"1 foo 2.5 current bar current 3 foo current 4", 1, 3},
        {"current", 0, -1},
        {"current 2.0", 0, -1},
        {"x current -5", 1, -5},
        {"current 99999999999", 1, 2147483647},
        {"", 0, -1},
    };
    for (const auto &c : cases) {
        host::Atoms atoms = host::parseAtoms(c.atoms);
        // Set to -1 before each search, because a search that finds nothing must leave it as it
        // was.
        int32_t idx = -1;
        EXPECT_EQ(findCurrent(static_cast<long>(atoms.size()), atoms.data(), &idx), c.found) << c.atoms;
        EXPECT_EQ(idx, c.idx) << c.atoms;
    }
}

}  // namespace
