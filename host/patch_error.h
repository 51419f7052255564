// What a patch says when it cannot carry out a request: the user's words
// that do not fit (a script error), a failure of the machinery, or clocks
// that never stop, each a kind of its own so callers never read the text.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

class PatchError : public std::runtime_error {
public:
    enum class Kind {
        Script,         // the request does not fit: the user's mistake
        Failure,        // everything else (a plug-in that will not load)
        ClocksRunning,  // `wait inf` fired its most events and clocks still run
    };
    // Which part of a script error is at fault, so a caller can explain it.
    enum class Reason { None, Argument };
    PatchError(Kind kind, const std::string &what, Reason reason = Reason::None)
        : std::runtime_error(what), kind_(kind), reason_(reason) {}
    Kind kind() const { return kind_; }
    Reason reason() const { return reason_; }

private:
    Kind kind_;
    Reason reason_;
};

}  // namespace host
