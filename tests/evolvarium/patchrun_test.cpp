// The Evolvarium in patchrun: a script's console lines and lists, in order.
#include <gtest/gtest.h>

#include "run_patchrun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using ScriptRun = testing_support::RunResult;

ScriptRun patchrun(const std::string &script, const std::string &options) { return testing_support::runPatchrun(script, options); }

// Unlike the filter in the object tests, this one also drops the module lines of a release. Each
// release in the script would otherwise add 120 of them to the expected list.
std::vector<std::string> steady(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const auto &l : lines)
        if (!evo_test::isDrawnLine(l) && l.rfind("post Free Vars ", 0) != 0) out.push_back(l);
    return out;
}

// The two messages to inlet 1 must leave no trace, so the first SetSol on inlet 0 still finds no
// population. The lists asked for come from empty slots or are the fallback, so none of them
// depends on the draws.
const char *kScript = R"(obj e Evolvarium
send e 0 GetSol 0
assist e out 0
assist e in 0
assist e in 1
send e 1 Generate
send e 1 SetSol current 1
send e 0 SetSol current 12 PlayModule::Rating 1.5 TempoPanel::Tempo 7 PlayModule::PatternGen[0]::PatLen 9
send e 0 GetSol 12
send e 0 GetSol 11
send e 0 GetSol 3.0
send e 0 SetSol PlayModule::Rating 2.0 current
send e 0 Generate current 2
send e 0 GetSol 12
)";

TEST(EvolvariumPatchrun, ScriptLinesInOrder) {
    ScriptRun run = patchrun(kScript, "--seed 77");
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> expected = {
        "post Evolvarium object loaded...",
        "post Total Scales: 28",
        "post  new Evolvarium object instance added to patch...",
        "out e 0 list PlayModule:DataInput[1]:ThreshTime 30 &",
        "assist e out 0 Outlet 0: Output Solution (as a List)",
        "assist e in 0 Inlet 0: Commands, Next Gen etc.",
        "assist e in 1 Inlet 1: Solution (as a List)",
        // the first SetSol generates, then grows the population to 13
        "post setSol",
        "post current solIdx 12",
        "post Free Sols 0",
        "post solIdx 12",
        "post solIdx >= x->solsLen (solsLen 10)",
        "post solRating 1.500000",
        "out e 0 list PlayModule:Rating 1.5 & TempoPanel:Tempo 7 &",
        "out e 0 list PlayModule:Rating 0.0 & TempoPanel:Tempo 0 &",
        "out e 0 list PlayModule:DataInput[1]:ThreshTime 30 &",
        "post setSol",
        // a new generation of 10 replaces all 13
        "post Generate",
        "post current solIdx 2",
        "post Free Sols 13",
    };
    for (int s = 0; s < 13; s++) expected.push_back("post Free Sols " + std::to_string(s));
    expected.push_back("post Done newGen()");
    // Index 12 was valid in the grown population, but the new one has ten solutions, so the same
    // request now gets the fallback.
    expected.push_back("out e 0 list PlayModule:DataInput[1]:ThreshTime 30 &");
    // The script has no command for releasing the object, so these lines come from the end of the
    // run. The total of 10 shows that the second population is the one released.
    expected.push_back("post Free Sols 10");
    for (int s = 0; s < 10; s++) expected.push_back("post Free Sols " + std::to_string(s));
    EXPECT_EQ(steady(run.lines), expected);
}

TEST(EvolvariumPatchrun, SameSeedSameRun) {
    const std::string script = "obj e Evolvarium\nsend e 0 Generate\nsend e 0 GetSol 0\nsend e 0 GetSol 9\n";
    ScriptRun a = patchrun(script, "--seed 3");
    ScriptRun b = patchrun(script, "--seed 3");
    // Equal output for equal seeds would also hold if the option were ignored. A run with another
    // seed rules that out.
    ScriptRun c = patchrun(script, "--seed 4");
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_NE(a.lines, c.lines);
}

}  // namespace
