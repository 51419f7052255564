// Runs patchrun through the shell, for the cases a script file alone cannot
// set up: standard input closed or piped, directories, links.
#pragma once

#include <string>

#include "run_patchrun.h"

namespace runner_test {

// patchrun with the build's plug-in folders, ready for a command line.
inline std::string patchrun() {
    return std::string("'") + PATCHRUN_BIN + "' --plugins '" + PLUGIN_DIR + "' --plugins '" + TEST_PLUGIN_DIR + "'";
}

// Runs `command` in the scratch folder; standard output and error are kept.
inline testing_support::RunResult shell(const std::string &command) {
    auto dir = testing_support::scratchDir();
    std::string line = "cd '" + dir.string() + "' && { " + command + "; } >stdout 2>stderr";
    int raw = std::system(line.c_str());
    testing_support::RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::istringstream text(testing_support::readFile(dir / "stdout"));
    for (std::string l; std::getline(text, l);) r.lines.push_back(l);
    r.err = testing_support::readFile(dir / "stderr");
    return r;
}

}  // namespace runner_test
