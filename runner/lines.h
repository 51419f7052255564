// Standard output for event lines: whole lines, kept in a buffer of our own
// so that a signal handler can write out every complete line printed so far
// before the run ends, and so that a write that fails stops the run.
#pragma once

#include <stdexcept>
#include <string_view>

namespace runner {

// Standard output is closed or cannot be written (exit status 1).
class StdoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace lines {

// Appends one line and its line feed. Never throws (it runs inside message
// deliveries): when standard output cannot take what is written, the line
// and all after it are dropped and failed() says so.
void put(std::string_view text);
// Writes out what is buffered. Throws StdoutError, also for an earlier
// failed write.
void flush();
bool failed();
// What a signal handler may call: writes the complete lines buffered.
void flushFromSignal();

}  // namespace lines

}  // namespace runner
