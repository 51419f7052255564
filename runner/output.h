// Output files that appear only when a run succeeded: each is written to a
// temporary file in the target's folder, which then replaces the target, so
// a failed run never leaves a half-written or emptied file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace runner {

// Why an output file could not be written, with the system's reason.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputFile {
public:
    // Makes the temporary file at once, so an unwritable place fails before
    // the run. `kind` names the file in errors ("MIDI file").
    OutputFile(const std::string &path, const std::string &kind);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const void *data, size_t size);
    // Overwrites bytes already written (a header whose sizes are known last).
    void writeAt(uint64_t offset, const void *data, size_t size);
    // Closes the temporary file and renames it over the target.
    void commit();

    const std::string &path() const { return path_; }

private:
    [[noreturn]] void fail(int error) const;

    std::string path_;  // as the user gave it, for messages
    std::string kind_;
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace runner
