// Keyledger end to end in patchrun, wired to the host's noteout.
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

// Key 60 starts 48, 52 and 55, and key 62 then adds only 50 because 55 is already held. Releasing
// 60 silences 52 and 48, while 55 waits for 62. After the bang, the int on inlet 1 is refused, and
// the next list forgets the old pairing first, so 48 gets a second note-on with no note-off
// between.
TEST(KeyledgerPatchrun, HeldKeysDriveNoteout) {
    const std::string script = R"(obj k Keyledger
obj n noteout
connect k 1 n 1
connect k 0 n 0
send k 1 list 60 -1 48 52 55
wait 5
send k 1 list 62 -1 50 55
wait 5
send k 0 list 60
send k 0 int 62
send k 1 list 60 -1 48
send k 2 bang
send k 1 int 61
send k 1 list 61 -1 48
assist k in 1
assist k out 1
)";
    // The number after "note" is the time, moved on by the two waits of 5: 0, 5, then 10.
    const std::string expected = R"(post Keyledger object loaded...
post  new Keyledger object instance added to patch...
out k 1 int 127
out k 0 int 55
note 0 55 127
out k 1 int 127
out k 0 int 52
note 0 52 127
out k 1 int 127
out k 0 int 48
note 0 48 127
out k 1 int 127
out k 0 int 50
note 5 50 127
out k 1 int 0
out k 0 int 52
note 10 52 0
out k 1 int 0
out k 0 int 48
note 10 48 0
out k 1 int 0
out k 0 int 55
note 10 55 0
out k 1 int 0
out k 0 int 50
note 10 50 0
out k 1 int 127
out k 0 int 48
note 10 48 127
post Wrong notes/key pairing list length
out k 1 int 127
out k 0 int 48
note 10 48 127
assist k in 1 Inlet 1: Add notes/key pairing (list)
assist k out 1 Outlet 1: Output velocity (in sequence)
)";
    auto [out, status] = patchrun(script);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, expected);
}

}  // namespace
