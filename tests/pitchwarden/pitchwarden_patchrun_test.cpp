// Pitchwarden end to end in patchrun, wired to the host's noteout.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs a script through patchrun; the output and the exit status.
std::pair<std::string, int> patchrun(const std::string &script) {
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("pitchwarden_" + std::to_string(::getpid()) + ".patch");
    std::ofstream(file) << script;
    std::string command = std::string("'") + PATCHRUN_BIN + "' --plugins '" + PLUGIN_DIR + "' '" + file.string() + "'";
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {"", -1};
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    int status = ::pclose(pipe);
    std::filesystem::remove(file);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(PitchwardenPatchrun, PairsDriveNoteout) {
    if (!std::filesystem::exists(PATCHRUN_BIN)) GTEST_SKIP() << "patchrun is not built";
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
