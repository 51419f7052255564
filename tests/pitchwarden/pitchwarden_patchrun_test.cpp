// Pitchwarden end to end in patchrun, wired to the host's noteout.
#include <gtest/gtest.h>

#include "run_patchrun.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs a script through patchrun; the output and the exit status.
std::pair<std::string, int> patchrun(const std::string &script) {
    auto run = testing_support::runPatchrun(script);
    return {run.output(), run.status};
}

// A pair that passes shows up twice, first as the line for p's outlet and then as the note line
// from noteout, which gives time, pitch and velocity.
TEST(PitchwardenPatchrun, PairsDriveNoteout) {
    // The first 60 0 arrives with two note-ons outstanding and prints nothing. The one after the
    // wait ends the last of them, so its note carries time 5.
    const std::string script = R"(obj p Pitchwarden
obj n noteout
connect p 0 n 0
send p 0 list 60 100
send p 0 list 60 90
send p 0 list 60 0
wait 5
send p 0 list 60 0
send p 0 list 200 100
send p 0 list 60 100
send p 0 list 60 100
send p 1 bang
send p 0 list 60 0
send p 0 list 60 100 5
send p 0 int 60
send p 1 list 60 0
assist p in 1
assist p out 0
)";
    // Sends that yield nothing have no line here: the bang, the three-element list, the int and
    // the pair sent to inlet 1.
    const std::string expected = R"(post Pitchwarden object loaded...
post  new Pitchwarden object instance added to patch...
out p 0 list 60 100
note 0 60 100
out p 0 list 60 90
note 0 60 90
out p 0 list 60 0
note 5 60 0
out p 0 list 0 100
note 5 0 100
out p 0 list 60 100
note 5 60 100
out p 0 list 60 100
note 5 60 100
out p 0 list 60 0
note 5 60 0
assist p in 1 Inlet 1: Reset/Clear stuck notes
assist p out 0 Outlet 0: Note Output (Pitch/Velocity pair)
)";
    auto [out, status] = patchrun(script);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, expected);
}

}  // namespace
