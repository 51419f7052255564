// Chaoticon end to end in patchrun, as a user runs a patch script.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_patchrun.h"

namespace {

// The ten lines are the load message plus one for each of the nine commands, so a missing or extra
// line shifts the indexes below.
TEST(ChaoticonPatchrun, ScriptRunsTheObject) {
    if (!std::filesystem::exists(PATCHRUN_BIN)) GTEST_SKIP() << "patchrun is not built";
    testing_support::RunResult r = testing_support::runPatchrun(R"(obj c Chaoticon
send c 0 bang
send c 7 float 0.0
send c 8 int 0
send c 10 bang
send c 7 int 3
send c 1 int 2000000000
assist c in 10
assist c out 0
)");
    EXPECT_EQ(r.status, 0) << r.err;
    // Stops here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(r.lines.size(), 10u) << r.err;
    EXPECT_EQ(r.lines[0], "post Chaoticon object loaded...");
    EXPECT_EQ(r.lines[1], "post  new Chaoticon object instance added to patch...");
    EXPECT_EQ(r.lines[2], "out c 0 list");  // no duplicates yet
    EXPECT_EQ(r.lines[3], "out c 0 list");  // offsets but no transpositions
    // Only the first two values are compared; the trailing space makes sure the second number ends
    // there.
    EXPECT_EQ(r.lines[4].rfind("out c 0 list -1.2788573940904193e-08 1.0945241402111339 ", 0), 0u) << r.lines[4];
    EXPECT_EQ(r.lines[5], "post X0 MULT 3.435973836800000267E-05");
    EXPECT_EQ(r.lines[6], "post Wrong inlet");
    // With one duplicate the count is 5050 x 2000000000 + 204 x 2000000015.
    EXPECT_EQ(r.lines[7], "post Pattern too slow: 10508000003060 map steps per update (at most 100000000)");
    EXPECT_EQ(r.lines[8], "assist c in 10");
    EXPECT_EQ(r.lines[9], "assist c out 0 Sum of Squares of Inlets");
}

}  // namespace
