// Runs the patchrun binary on a script text and gives back what it printed
// and its exit status, for tests that drive the project as a user does.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    std::vector<std::string> lines;  // standard output, one event a line
    std::string err;                 // standard error
    int status = -1;
    // standard output as printed, a line feed after each line
    std::string output() const {
        std::string out;
        for (const auto &line : lines) out += line + "\n";
        return out;
    }
};

inline std::string readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::filesystem::path scratchDir() {
    auto dir = std::filesystem::temp_directory_path() / ("patchrun-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// An empty folder of that name in the scratch folder.
inline std::filesystem::path freshDir(const std::string &name) {
    auto dir = scratchDir() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// `args` go before the script file; the script is written to script.patch.
inline RunResult runPatchrun(const std::string &script, const std::string &args = "",
                             const std::string &scriptName = "script.patch") {
    auto dir = scratchDir();
    auto scriptFile = dir / scriptName;
    std::ofstream(scriptFile) << script;
    auto out = dir / "stdout", err = dir / "stderr";
    std::string cmd = std::string("cd '") + dir.string() + "' && '" + PATCHRUN_BIN + "' --plugins '" + PLUGIN_DIR +
                      "' --plugins '" + TEST_PLUGIN_DIR + "' " + args + " " + scriptName + " >stdout 2>stderr </dev/null";
    int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::istringstream text(readFile(out));
    for (std::string line; std::getline(text, line);) r.lines.push_back(line);
    r.err = readFile(err);
    return r;
}

}  // namespace testing_support
