// The patchrun script: one statement a line, run against a patch as it is
// read, so events print in the order they happen.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "patch.h"

namespace runner {

// A line of the script that stops the run: the file, the line and what is
// wrong, in the user's words.
class ScriptError : public std::runtime_error {
public:
    ScriptError(const std::string &file, long line, const std::string &what, bool failure = false)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), failure_(failure) {}
    // A failure of the machinery (exit 1) rather than of the script (exit 2).
    bool failure() const { return failure_; }

private:
    bool failure_;
};

// The script text could not be read (exit 1); what() gives the system's reason.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run failed on its own terms (clocks that never stop): what() is the
// whole line for standard error, and the exit status is 1.
class RunFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the lines of a script come from: a file descriptor read as the run
// goes (so a script typed on standard input runs line by line), or a text.
class ScriptSource {
public:
    // Reads from `fd`, which stays the caller's. `file` names it in errors.
    ScriptSource(int fd, std::string file);
    // The whole script as a text (the built-in demo).
    ScriptSource(std::string text, std::string file);

    // The next line without its line feed; false at the end. Throws
    // ReadError when the system cannot read on.
    bool next(std::string &line);
    const std::string &file() const { return file_; }

private:
    bool fill();

    int fd_ = -1;
    std::string file_;
    std::string buffer_;
    size_t start_ = 0;
    bool ended_ = false;
};

// Runs every statement of `source` on `patch`; `afterStatement`, when
// given, runs after each one (standard output flushed for a driver).
void runScript(host::Patch &patch, ScriptSource &source, const std::function<void()> &afterStatement = {});

}  // namespace runner
