// The patchrun script: one statement a line, run against a patch as it is
// read, so events print in the order they happen.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>

#include "patch.h"

namespace runner {

// A line of the script that stops the run: the file, the line and what is
// wrong, in the user's words.
class ScriptError : public std::runtime_error {
public:
    ScriptError(const std::string &file, int line, const std::string &what, bool failure = false)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), failure_(failure) {}
    // A failure of the machinery (exit 1) rather than of the script (exit 2).
    bool failure() const { return failure_; }

private:
    bool failure_;
};

// Runs every statement of `in` on `patch`; `file` names the script in errors.
void runScript(host::Patch &patch, std::istream &in, const std::string &file);

}  // namespace runner
