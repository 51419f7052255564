// The breeding cycle as a patchrun script: the commands' lines in order,
// the rated solution handed down unchanged to child 0, a refused rate, and
// the same seed replaying the same run.
#include <gtest/gtest.h>

#include "run_patchrun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ScriptRun = testing_support::RunResult;

ScriptRun runScript(const std::string &script, const std::string &options) { return testing_support::runPatchrun(script, options); }

// The lines that frame each command, and the lists sent.
std::vector<std::string> framing(const std::vector<std::string> &lines) {
    static const std::vector<std::string> frames = {
        "post Generate",   "post Done newGen()", "post setSol",          "post solIdx 2",
        "post NextGen",    "post mutRate 0.200000", "post DONE Mutate Sol", "post Done nextGen()",
        "post mutRate nan"};
    std::vector<std::string> out;
    for (const auto &l : lines)
        if (std::find(frames.begin(), frames.end(), l) != frames.end() || l.find("refused") != std::string::npos ||
            l.rfind("out e 0 list", 0) == 0)
            out.push_back(l.rfind("out ", 0) == 0 ? "out" : l);
    return out;
}

const char *kScript = R"(obj e Evolvarium
send e 0 Generate
send e 0 SetSol PlayModule::Rating 4.0 PlayModule::EnableModule[0] 1 PlayModule::PatternGen[0]::PatLen 12 current 2
send e 0 GetSol 2
send e 0 NextGen MutationRate 0.2
send e 0 GetSol 0
send e 0 NextGen MutationRate nan
)";

TEST(EvolvariumCycleScript, BreedingCycleInPatchrun) {
    const ScriptRun run = runScript(kScript, "--seed 99");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(framing(run.lines),
              (std::vector<std::string>{
                  "post Generate", "post Done newGen()", "post setSol", "post solIdx 2", "out", "post NextGen",
                  "post mutRate 0.200000", "post DONE Mutate Sol", "post Done nextGen()", "out", "post NextGen",
                  "post mutRate nan",
                  "post NextGen refused: MutationRate nan is outside 0...1 (population unchanged)",
                  "post Done nextGen()"}));
    // the only rated solution parents every child; child 0 is its copy
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "post Mutate Sol 2"), 10);
    std::vector<std::string> lists;
    for (const auto &l : run.lines)
        if (l.rfind("out e 0 list ", 0) == 0) lists.push_back(l);
    ASSERT_EQ(lists.size(), 2u);
    const std::string rated = lists[0], child = lists[1];
    // the same list but for the rating, which starts at 0 again
    EXPECT_EQ(rated.rfind("out e 0 list PlayModule:Rating 4.0 &", 0), 0u);
    EXPECT_EQ(child, "out e 0 list PlayModule:Rating 0.0 &" + rated.substr(std::string("out e 0 list PlayModule:Rating 4.0 &").size()));

    EXPECT_EQ(runScript(kScript, "--seed 99").lines, run.lines);
}

// The one solution rated, however high, parents every child.
TEST(EvolvariumCycleScript, AnExtremeRatingParentsEveryChild) {
    for (const char *rating : {"inf", "1e999", "1e308"}) {
        const ScriptRun run = runScript(std::string("obj e Evolvarium\nsend e 0 Generate\n") +
                                            "send e 0 SetSol PlayModule::Rating " + rating + " current 1\n" +
                                            "send e 0 NextGen\n",
                                        "--seed 5");
        ASSERT_EQ(run.status, 0) << rating;
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "post Mutate Sol 1"), 10) << rating;
    }
}

}  // namespace
