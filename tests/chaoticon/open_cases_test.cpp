// Where the object's behaviour was ours to choose and no other test shows it.
#include "patch_fixture.h"

namespace {

using OpenCasesTest = ChaoticonPatch;

TEST_F(OpenCasesTest, AnOrbitThatIsNotANumberIsSentAsItComesAndLeavesNoTrace) {
    send(0, "int 4");
    send(7, "list 0.0 0.5");
    send(8, "list 0 12");
    const testing_support::Lines normal = send(0, "bang");
    EXPECT_EQ(send(5, "float nan"), testing_support::Lines{"out c 0 list nan nan nan nan nan nan nan nan"});
    for (const char *x0 : {"float inf", "float 5.0", "float -1e300"}) {
        testing_support::Lines out = send(5, x0);
        ASSERT_EQ(out.size(), 1u) << x0;
        EXPECT_TRUE(out[0].starts_with("out c 0 list ")) << x0;
    }
    send(5, "float 0.01");
    EXPECT_EQ(send(0, "bang"), normal);
}

}  // namespace
