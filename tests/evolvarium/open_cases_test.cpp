// Where the object's behaviour was ours to choose and no other test shows it.
#include <algorithm>
#include <sstream>
#include <string>

#include "patch.h"
#include "patch_fixture.h"

namespace {

// A module stored with values no generated module has: sequence length 0,
// K above 4, a rhythm without onsets, no duplicates.
const char *kOddModule =
    "SetSol current 0 PlayModule::EnableModule[0] 1 PlayModule::PatternGen[0]::PatLen 16 "
    "PlayModule::PatternGen[0]::SeqLen 0 PlayModule::PatternGen[0]::K 4.5 PlayModule::PatternGen[0]::KIncrement 0.125 "
    "PlayModule::PatternGen[0]::X0 0.3 PlayModule::PatternGen[0]::NMult 1 PlayModule::PatternGen[0]::Mult 10.0 "
    "PlayModule::NoteTrigger[0]::TriggerType 1 PlayModule::PatternGen[0]::RythmLen 8 "
    "PlayModule::PatternGen[0]::Rythm 0 0 0 0 0 0 0 0";

class EvolvariumOpenCases : public testing_support::BoxTest<void, "Evolvarium", "e"> {
protected:
    void SetUp() override {
        host::Patch::setTicks(4242);
        BoxTest::SetUp();
        send(0, "Generate");
    }
    void TearDown() override { host::Patch::setTicks(std::nullopt); }

    bool posted(const testing_support::Lines &lines, const std::string &text) {
        return std::find(lines.begin(), lines.end(), "post " + text) != lines.end();
    }
    // The atom after `field` in solution i's list, "" when it is not there.
    std::string valueOf(long i, const std::string &field) {
        for (const std::string &line : send(0, "GetSol " + std::to_string(i))) {
            std::istringstream in(line);
            for (std::string w; in >> w;)
                if (w == field) return (in >> w) ? w : "";
        }
        return "";
    }
};

TEST_F(EvolvariumOpenCases, StoredValuesOutsideTheGeneratedRangesBreedWithoutFault) {
    send(0, kOddModule);
    // rate 0: only the steps that always run act. The zero-width K step
    // brings K just inside [3, 4); the K increment stays as stored.
    EXPECT_TRUE(posted(send(0, "NextGen MutationRate 0.0 current 0"), "Done nextGen()"));
    EXPECT_EQ(valueOf(0, "PlayModule:PatternGen[0]:K"), "4.5");  // child 0 is an exact copy
    for (long s = 1; s < 10; ++s) {
        EXPECT_EQ(valueOf(s, "PlayModule:PatternGen[0]:K"), "3.9999999999999996") << s;
        EXPECT_EQ(valueOf(s, "PlayModule:PatternGen[0]:KIncrement"), "0.125") << s;
        EXPECT_EQ(valueOf(s, "PlayModule:PatternGen[0]:Rythm"), "0") << s;
    }
    send(0, kOddModule);
    EXPECT_TRUE(posted(send(0, "NextGen MutationRate 1.0 current 0"), "Done nextGen()"));
}

}  // namespace
